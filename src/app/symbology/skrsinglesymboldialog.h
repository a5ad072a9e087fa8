#ifndef SKRSINGLESYMBOLDIALOG_H
#define SKRSINGLESYMBOLDIALOG_H

#include <QDialog>

#include "skrpictureplace.h"
#include "ui_skrsinglesymboldialog.h"

class QKeyEvent;
class SkrSymbol;
class SkrVectorLayer;

/**
 * The editor of one classic symbol: outline, fill (or texture), for point layers the marker,
 * its size and the fields that drive rotation, area scale and marker choice, and the label.
 *
 * As the style page of the single-symbol renderer it loads the symbol of the layer's
 * single-symbol renderer (or a default one) and apply() gives the layer a new
 * single-symbol renderer. Inside the unique value and graduated symbol pages it edits
 * their class symbols: set() loads a symbol, updateSet() merges further ones (controls
 * whose values differ are disabled), unset() empties the page, apply( SkrSymbol* ) writes
 * the enabled controls into a symbol, and settingsChanged() tells of every change.
 */
class SkrSingleSymbolDialog : public QDialog, private Ui::SkrSingleSymbolDialogBase
{
    Q_OBJECT

  public:
    //! A page for \a layer; with \a disabled it starts empty and disabled.
    SkrSingleSymbolDialog( SkrVectorLayer *layer, bool disabled = false );
    ~SkrSingleSymbolDialog() override;

    //! Sets the text of the label field.
    void setLabel( QString label );

  public slots:
    //! Disables the symbol controls (their values stay).
    void unset();
    //! Loads \a sy into the controls and enables them.
    void set( const SkrSymbol *sy );
    //! Disables every control whose value differs from \a sy's.
    void updateSet( const SkrSymbol *sy );
    //! Gives the layer a new single-symbol renderer with a symbol made from the page.
    void apply();
    //! Writes the enabled controls into \a sy.
    void apply( SkrSymbol *sy );
    void resendSettingsChanged();
    //! Enables the texture button exactly while the fill style at \a theIndex is the texture.
    void fillStyleChanged( int theIndex );
    //! Rebuilds the marker list and loads the page again.
    void refreshMarkers();

  protected slots:
    void selectOutlineColor();
    void selectFillColor();
    void selectTextureImage();
    void symbolChanged( const QModelIndex &current, const QModelIndex &previous );

  signals:
    void settingsChanged();

  protected:
    //! Escape goes on to the enclosing dialog; other keys end here.
    void keyPressEvent( QKeyEvent *e ) override;

  private:
    //! Fills the field and style lists (once).
    void fillLists();
    //! The layer's geometry type; unknown without a layer.
    int layerGeometryType() const;

    SkrVectorLayer *mLayer = nullptr;
    bool mDisabled = false;
    QString mTextureFile;
    //! Where mTextureFile may be read from: the place of whoever named it.
    SkrPicturePlace mTexturePlace;
    bool mListsFilled = false;
};

#endif // SKRSINGLESYMBOLDIALOG_H
