#ifndef SKRACTION_H
#define SKRACTION_H

#include <QString>

#include "skerry_core_export.h"

/**
 * One attribute action of a vector layer: a name, a kind, the action text and whether
 * the output of a started program is captured and shown.
 *
 * The action text may hold placeholders "[% ... %]" that are filled in from the feature
 * the action runs on (SkrAttributeAction). What the text is depends on the kind: a
 * program with its arguments (Generic, and the kinds of one operating system), Python
 * statements (GenericPython), or a file or address to open (OpenUrl).
 */
class SKERRY_CORE_EXPORT SkrAction
{
  public:
    enum ActionType
    {
      Generic,
      GenericPython,
      Mac,
      Windows,
      Unix,
      OpenUrl,
    };

    SkrAction( ActionType type, const QString &name, const QString &action, bool capture )
      : mType( type )
      , mName( name )
      , mAction( action )
      , mCaptureOutput( capture )
    {}

    //! The name of the action.
    QString name() const { return mName; }

    //! The action text, placeholders unexpanded.
    QString action() const { return mAction; }

    //! The kind of the action.
    ActionType type() const { return mType; }

    //! Whether the output of the started program is captured and shown.
    bool capture() const { return mCaptureOutput; }

    //! Whether the action can run on this platform (actions of another operating system cannot).
    bool runable() const;

  private:
    ActionType mType;
    QString mName;
    QString mAction;
    bool mCaptureOutput;
};

#endif // SKRACTION_H
