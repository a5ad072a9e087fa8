#ifndef SKRCOLORRAMPCOMBOBOX_H
#define SKRCOLORRAMPCOMBOBOX_H

#include <QComboBox>

#include <memory>

#include "skerry_gui_export.h"

class SkrStyleV2;
class SkrVectorColorRampV2;

/**
 * Chooses a colour ramp of a style library, each shown with its preview. A renderer's own
 * ramp (the one its classes were made with) can be offered first as "[source]". The last
 * entry, "New color ramp...", lets the user make a gradient, random or ColorBrewer ramp,
 * name it and store it in the library, and then chooses it.
 */
class SKERRY_GUI_EXPORT SkrColorRampComboBox : public QComboBox
{
    Q_OBJECT

  public:
    explicit SkrColorRampComboBox( QWidget *parent = nullptr );
    ~SkrColorRampComboBox() override;

    //! Lists the ramps of \a style (may be null: only the new-ramp entry).
    void populate( SkrStyleV2 *style );

    //! A copy of the chosen ramp (the caller owns it), or null when none is chosen.
    SkrVectorColorRampV2 *currentColorRamp() const;

    //! Offers a copy of \a ramp first as "[source]" and chooses it; null removes that entry.
    void setSourceColorRamp( const SkrVectorColorRampV2 *ramp );

    //! Chooses the library ramp \a name; false when it is not listed.
    bool setCurrentRampName( const QString &name );

    //! Size of the previews.
    static QSize rampIconSize() { return QSize( 50, 16 ); }

  public slots:
    /**
     * Asks for the kind of the new ramp, edits it, asks for its name and stores it in the
     * library; chooses it when all went through. Returns the new name (empty when cancelled).
     */
    QString addNewColorRamp();

  signals:
    //! A ramp was chosen (also a new one).
    void colorRampChanged();

  private slots:
    void entryActivated( int index );

  private:
    //! Index of the new-ramp entry.
    int newRampIndex() const { return count() - 1; }

    SkrStyleV2 *mStyle = nullptr;
    std::unique_ptr<SkrVectorColorRampV2> mSourceRamp;
    //! The entry chosen before the new-ramp entry was activated.
    int mLastIndex = -1;
};

#endif // SKRCOLORRAMPCOMBOBOX_H
