#ifndef SKRRENDERERV2PROPERTIESDIALOG_H
#define SKRRENDERERV2PROPERTIESDIALOG_H

#include <QDialog>
#include <QMap>

#include "ui_skrrendererv2propertiesdialog.h"
#include "skerry_gui_export.h"

class SkrRendererV2Widget;
class SkrStyleV2;
class SkrVectorLayer;

/**
 * The style editor of a vector layer with the new symbology: the renderer type (single
 * symbol, categorized, graduated, and whatever else is registered with an editor), the
 * editor of that type, and whether features are drawn by symbol levels.
 *
 * Nothing reaches the layer before apply() (also run by OK): it gives the layer a copy of
 * the edited renderer. An editor chosen once keeps its work while the user tries other
 * types; a new type starts from what the type shown before had (its symbol).
 *
 * Embedded, the dialog is a plain widget without OK and Cancel (the vector layer
 * properties put it on their style page and apply it with their own Apply and OK).
 */
class SKERRY_GUI_EXPORT SkrRendererV2PropertiesDialog : public QDialog, private Ui::SkrRendererV2PropertiesDialogBase
{
    Q_OBJECT

  public:
    //! An editor for the renderer of \a layer with the library \a style (may be null).
    SkrRendererV2PropertiesDialog( SkrVectorLayer *layer, SkrStyleV2 *style, bool embedded = false, QWidget *parent = nullptr );

    //! The editor of the chosen type, or null (a layer without geometry, a type without editor).
    SkrRendererV2Widget *currentRendererWidget() const { return mActiveWidget; }
    //! Name of the chosen renderer type.
    QString currentRendererName() const;
    //! Chooses the renderer type \a name; false when it is not offered.
    bool setCurrentRendererName( const QString &name );

    //! Whether "Old symbology" is offered (off until the classic renderers can take the layer over).
    void setOldSymbologyOffered( bool offered );

  public slots:
    //! Gives the layer a copy of the edited renderer.
    void apply();
    void accept() override;

  signals:
    //! Asks to switch the layer's symbology generation (false: the classic renderers).
    void useNewSymbology( bool use );

  private slots:
    void rendererChanged();
    void symbolLevelsToggled( bool on );

  private:
    SkrVectorLayer *mLayer;
    SkrStyleV2 *mStyle;
    //! Editors made so far, by renderer type.
    QMap<QString, SkrRendererV2Widget *> mWidgets;
    SkrRendererV2Widget *mActiveWidget = nullptr;
};

#endif // SKRRENDERERV2PROPERTIESDIALOG_H
