#ifndef SKRATTRIBUTEACTION_H
#define SKRATTRIBUTEACTION_H

#include <QList>
#include <QPointer>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "skraction.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skerry_core_export.h"

class QDomDocument;
class QDomNode;
class SkrVectorLayer;

/**
 * The attribute actions of a vector layer, and their running on features.
 *
 * An action text may hold placeholders "[% ... %]": a variable of the caller's
 * substitution map (for example "$layerid", "$clickx", "$clicky"), "$currentfield" (the
 * value of the default attribute the caller chose), or else an expression (SkrExpression)
 * evaluated on the feature, such as "name" or upper("name") || ' ' || $id. A placeholder
 * that cannot be read or evaluated stops the action with a message.
 *
 * Running never hands a text to a shell:
 * - Generic and operating-system actions: the action text is split into a program and
 *   its arguments first (blanks separate arguments; single quotes, double quotes and
 *   backslashes group and escape as in a shell command line), and each value lands
 *   inside the argument that holds its placeholder, whatever it contains. The program is
 *   started directly (SkrRunProcess), and only as far as the files the layer's code came
 *   with are trusted, as for Python (SkrPythonRunner::isTrustedCode()): a command runs
 *   whatever it names.
 * - Python actions: each value becomes a Python literal whose every character is an
 *   escape (inside a string literal of the code, the escaped text of that literal; inside a
 *   replacement field of an f-string, an expression that decodes the value's bytes), so
 *   that no character of a value ever stands in the code as itself: wherever the
 *   placeholder turns out to stand, the value is text or a syntax error, never code. The
 *   statements run through SkrPythonRunner, as far as the files the layer's code came
 *   with are trusted (SkrMapLayer::codeSources()).
 * - Open actions: the expanded text is opened with the desktop's handler, as an address
 *   when it begins with a scheme ("https:", "file:"), else as a file path. A value that
 *   follows the scheme is percent-encoded as its place in the address needs; one that
 *   comes before (the whole address, or a path) goes in as it is.
 * Failures are written to the message log (tag "Actions") and shown to the user.
 *
 * The list is stored in the layer's symbology element (element "attributeactions").
 */
class SKERRY_CORE_EXPORT SkrAttributeAction
{
  public:
    //! The action list of \a layer (may be null: actions then know the fields of the features only).
    explicit SkrAttributeAction( SkrVectorLayer *layer );
    SkrAttributeAction( const SkrAttributeAction &other );
    SkrAttributeAction &operator=( const SkrAttributeAction &other );
    virtual ~SkrAttributeAction();

    //! Appends an action.
    void addAction( SkrAction::ActionType type, QString name, QString action, bool capture = false );

    /**
     * Runs action \a index with the attribute values \a values (keyed by field index);
     * "$currentfield" is the value of field \a defaultValueIndex. Python statements go to
     * \a executePython when given, else to SkrPythonRunner.
     */
    void doAction( int index, const SkrAttributeMap &values, int defaultValueIndex = 0,
                   void ( *executePython )( const QString & ) = nullptr );

    //! Runs action \a index on \a feat; "$currentfield" is field \a defaultValueIndex. False when it could not run.
    bool doAction( int index, SkrFeature &feat, int defaultValueIndex = 0 );

    //! Runs action \a index on \a feat with the extra variables of \a substitutionMap (may be null).
    bool doAction( int index, SkrFeature &feat, const QMap<QString, QVariant> *substitutionMap );

    //! Removes every action.
    void clearActions();

    //! The layer the list belongs to (may be null).
    SkrVectorLayer *layer();

    //! Whether the list was made for a layer that has been deleted since: it then runs and expands nothing.
    bool layerDeleted() const;

    /**
     * \a action, taken as Python code, with each placeholder replaced by its value from
     * \a attributes ("$currentfield": field \a defaultValueIndex) as a Python action gets it
     * (see above): the result may be run as Python. A placeholder that names nothing is left
     * as it stands; a value in a place no value can stand (a raw string, a string inside the
     * braces of an f-string) gives an empty text.
     */
    QString expandAction( QString action, const SkrAttributeMap &attributes, uint defaultValueIndex );

    //! As above, for \a feat with the variables of \a substitutionMap (may be null).
    QString expandAction( QString action, SkrFeature &feat, const QMap<QString, QVariant> *substitutionMap = nullptr );

    //! Writes the list into \a layer_node as an "attributeactions" element.
    bool writeXML( QDomNode &layer_node, QDomDocument &doc ) const;
    //! Reads the list from the "attributeactions" element of \a layer_node; the list is kept when there is none.
    bool readXML( const QDomNode &layer_node );

    //! The number of actions.
    int size() const { return mActions.size(); }
    //! Action \a idx (0 <= idx < size()).
    SkrAction &at( int idx ) { return mActions[idx]; }
    SkrAction &operator[]( int idx ) { return mActions[idx]; }

    //! Index of the action the feature-action tool runs, -1 when none is chosen.
    int defaultAction() const { return mDefaultAction; }
    void setDefaultAction( int actionNumber ) { mDefaultAction = actionNumber; }

    /**
     * The program and arguments that \a actionText (a Generic or operating-system action)
     * runs for \a feat: the text is split first, then every placeholder is replaced inside
     * its argument. False, with \a error set, when the text cannot be split or a
     * placeholder cannot be filled.
     */
    bool commandLine( const QString &actionText, const SkrFeature &feat, int defaultValueIndex,
                      const QMap<QString, QVariant> *substitutionMap, QString &program, QStringList &arguments,
                      QString *error = nullptr ) const;

    /**
     * The Python statements that \a actionText runs for \a feat: every value as a Python
     * literal. False, with \a error set, when a placeholder cannot be filled or stands in
     * a raw string literal or in a string within the braces of an f-string.
     */
    bool pythonCommand( const QString &actionText, const SkrFeature &feat, int defaultValueIndex,
                        const QMap<QString, QVariant> *substitutionMap, QString &code, QString *error = nullptr ) const;

    /**
     * Splits \a command into a program and its arguments as described above (placeholders
     * are kept as text). False, with \a error set, for an empty command or an open quote.
     */
    static bool splitCommand( const QString &command, QString &program, QStringList &arguments, QString *error = nullptr );

    //! \a value as a Python literal: None, True/False, a number or a quoted string of escapes.
    static QString pythonLiteral( const QVariant &value );

  private:
    struct Context;

    //! Runs action \a index in \a context.
    bool runAction( int index, const Context &context, void ( *executePython )( const QString & ) );
    //! The value a placeholder stands for; false with \a error when it names nothing known.
    bool placeholderValue( const QString &expression, const Context &context, QVariant &value, QString &error ) const;
    //! Splits \a actionText into words; placeholders are filled from \a context, or kept as text without one.
    bool commandLine( const QString &actionText, const Context *context, QString &program, QStringList &arguments,
                      QString *error ) const;
    //! As above; with \a keepUnknown a placeholder that names nothing stays as it stands.
    bool pythonCommand( const QString &actionText, const Context &context, QString &code, QString *error,
                        bool keepUnknown = false ) const;
    /**
     * \a value for a replacement field of an f-string, which may hold neither quote nor
     * backslash: a number, None, True/False, or for a text an expression decoding its bytes.
     */
    static QString fstringFieldLiteral( const QVariant &value );
    /**
     * What the Open action \a actionText opens: the text with each placeholder replaced by
     * its value. Where the text before a value is already an address ("scheme:..."), the
     * value is percent-encoded for its place: in the path all that a path cannot hold, in
     * the query or fragment all but the unreserved characters (one value stays one value).
     * Elsewhere the value goes in as it is (a file path, or an address the value gives).
     * False, with \a error set, when a placeholder cannot be filled.
     */
    bool openTarget( const QString &actionText, const Context &context, QString &target, QString *error ) const;
    SkrFieldMap fieldsFor( const SkrFeature *feat ) const;
    //! Logs and shows that action \a name failed with \a message.
    static void reportFailure( const QString &name, const QString &message );

    //! Not owned: the layer may go before the list (a list made from Python).
    QPointer<SkrVectorLayer> mLayer;
    bool mMadeForLayer = false;
    QList<SkrAction> mActions;
    int mDefaultAction = -1;
};

#endif // SKRATTRIBUTEACTION_H
