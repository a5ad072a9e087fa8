#ifndef SKRSYMBOLV2SELECTORDIALOG_H
#define SKRSYMBOLV2SELECTORDIALOG_H

#include <QDialog>

#include "ui_skrsymbolv2selectordialog.h"
#include "skerry_gui_export.h"

class SkrStyleV2;
class SkrSymbolV2;
class SkrVectorLayer;

/**
 * Chooses and adjusts a symbol: the symbols of the style library of the same kind to pick
 * from, the colour, size or width, rotation, unit and transparency of the whole symbol,
 * and "Change..." for its layers (SkrSymbolV2PropertiesDialog). A symbol picked from the
 * library replaces the layers of the symbol being edited with copies of its own.
 *
 * The dialog changes the symbol given to it in place (pass a copy to be able to cancel).
 * Embedded, it has no OK and Cancel buttons and serves as a widget inside another page;
 * symbolModified() follows every change.
 */
class SKERRY_GUI_EXPORT SkrSymbolV2SelectorDialog : public QDialog, private Ui::SkrSymbolV2SelectorDialogBase
{
    Q_OBJECT

  public:
    /**
     * Edits \a symbol (not taken over) with the library \a style (may be null: no library
     * symbols); \a vl (may be null) is the layer the symbol is for. With \a embedded the
     * dialog is a plain widget without buttons.
     */
    SkrSymbolV2SelectorDialog( SkrSymbolV2 *symbol, SkrStyleV2 *style, const SkrVectorLayer *vl, QWidget *parent = nullptr,
                               bool embedded = false );

    SkrSymbolV2 *symbol() { return mSymbol; }

  public slots:
    //! Replaces the symbol's layers by copies of those of the library symbol \a name.
    void setSymbolFromStyle( const QString &name );
    //! Opens the editor of the symbol's layers.
    void changeSymbolProperties();
    //! Asks for a name and stores a copy of the symbol in the library (which is saved).
    void saveSymbol();

  signals:
    void symbolModified();

  private slots:
    void setSymbolColor( const QColor &color );
    void setSymbolSize( double value );
    void setSymbolAngle( double value );
    void setSymbolUnit( int index );
    void setSymbolTransparency( int value );
    void librarySymbolActivated();

  private:
    //! Lists the library's symbols of the symbol's kind.
    void populateList();
    //! Shows the symbol's settings and preview.
    void updateSymbolInfo();
    void updatePreview();
    void symbolChanged();

    SkrSymbolV2 *mSymbol;
    SkrStyleV2 *mStyle;
    const SkrVectorLayer *mVectorLayer;
};

#endif // SKRSYMBOLV2SELECTORDIALOG_H
