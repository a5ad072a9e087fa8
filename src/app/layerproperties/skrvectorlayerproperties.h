#ifndef SKRVECTORLAYERPROPERTIES_H
#define SKRVECTORLAYERPROPERTIES_H

#include <QDialog>
#include <QFont>
#include <QMap>
#include <QPair>
#include <QPointer>

#include <functional>
#include <memory>

#include "ui_skrvectorlayerproperties.h"
#include "skrvectorlayer.h"

class QPushButton;
class QTreeWidgetItem;
class SkrApplyDialog;
class SkrAttributeActionDialog;
class SkrFeatureRendererV2;
class SkrLabelDialog;
class SkrMapLayer;
class SkrRenderer;
class SkrVectorOverlayPlugin;
class SkrRendererV2PropertiesDialog;
class SkrVectorJoinInfo;

/**
 * The properties of one vector layer, page by page: style (the style editor of the new
 * symbology), labels, fields (add, delete, alias, edit widget), general settings (name,
 * display field, edit form, CRS, spatial index, scale range, subset, encoding),
 * metadata, actions, joins and diagrams, with the style-file buttons below the pages.
 *
 * Most settings reach the layer in apply() (Apply and OK). These act at once and stay
 * after Cancel: adding and deleting fields (each in an edit command), aliases, joins,
 * the CRS, the spatial index, updating the extents and loading style files. Switching
 * between the classic and the new symbology converts the layer's renderer at once, but
 * Cancel gives the layer back the symbology it had when the dialog opened (or was last
 * applied).
 *
 * Each loaded vector overlay plugin adds a page "Overlay" after the diagrams page.
 *
 * OK closes the dialog only when everything was applied; a subset filter or a number
 * the layer refuses is reported and the dialog stays open to correct it.
 */
class SkrVectorLayerProperties : public QDialog, private Ui::SkrVectorLayerPropertiesBase
{
    Q_OBJECT

  public:
    SkrVectorLayerProperties( SkrVectorLayer *layer = nullptr, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrVectorLayerProperties() override;

    //! The text of the display-name field.
    QString displayName();
    //! Replaces the text of the legend type chooser's current entry.
    void setLegendType( const QString &type );
    //! Replaces the text of the display field chooser's current entry.
    void setDisplayField( const QString &name );

    //! The style editor on the style page (null when the layer has no renderer to edit).
    SkrRendererV2PropertiesDialog *rendererPage() const { return mRendererPage; }
    //! The attribute actions page.
    SkrAttributeActionDialog *actionPage() const { return mActionPage; }
    //! The pages of the overlay plugins, in tab order.
    QList<SkrApplyDialog *> overlayPages() const { return mOverlayPages; }

    //! The loaded overlay plugins (native plugins of type VectorOverlay), in the registry's order.
    static QList<SkrVectorOverlayPlugin *> overlayPlugins();

    //! Name shown on a field's edit-widget button for the edit type \a type.
    static QString editTypeButtonText( SkrVectorLayer::EditType type );
    //! The edit type whose button text is \a text (LineEdit when none is).
    static SkrVectorLayer::EditType editTypeFromButtonText( const QString &text );

  public slots:
    //! Runs the edit-widget dialog for the field of the pressed button.
    void attributeTypeDialog();
    //! Fills every page from the layer.
    void reset();
    //! The layer's metadata as HTML.
    QString metadata();
    void sliderTransparency_valueChanged( int value );
    void setLabelCheckBox();
    /**
     * Writes every page to the layer. False when something was refused (an invalid subset
     * filter, a scale that is not a number): the rest is applied and the refusal reported.
     */
    bool apply();
    //! Asks the main window to start or stop editing the layer.
    void toggleEditing();
    //! The layer started or stopped editing.
    void editingToggled();

    void on_pbnQueryBuilder_clicked();
    void on_pbnIndex_clicked();
    void on_pbnChangeSpatialRefSys_clicked();
    void on_pbnLoadDefaultStyle_clicked();
    void on_pbnSaveDefaultStyle_clicked();
    void on_pbnLoadStyle_clicked();
    void on_pbnSaveStyleAs_clicked();
    void on_tblAttributes_cellChanged( int row, int column );
    void on_mCalculateFieldButton_clicked();
    void on_pbnSelectEditForm_clicked();
    void on_tabWidget_currentChanged( int index );
    void on_buttonBox_helpRequested();
    void on_mAddCategoryPushButton_clicked();
    void on_mRemoveCategoryPushButton_clicked();
    void on_mDiagramFontButton_clicked();
    void on_mFixedSizeCheckBox_stateChanged( int state );
    void on_mScaleDependentDiagramVisibilityCheckBox_stateChanged( int state );
    void on_mFindMaximumValueButton_clicked();
    void on_mBackgroundColorButton_clicked();
    void on_mDiagramPenColorButton_clicked();
    void on_pbnUpdateExtents_clicked();

    void enableLabelOptions( bool enable );
    //! Asks for a new field and adds it to the layer (in the edit command "Attribute added").
    void addAttribute();
    //! Deletes the fields of the selected rows, each in its own edit command.
    void deleteAttribute();
    void attributeAdded( int idx );
    void attributeDeleted( int idx );

    void on_mButtonAddJoin_clicked();
    void on_mButtonRemoveJoin_clicked();

    void handleDiagramItemDoubleClick( QTreeWidgetItem *item, int column );

    //! Asks whether to use the new symbology and, on Yes, switches the layer to it.
    void useNewSymbology();
    //! Converts the layer's renderer to the new (\a useNew) or the classic symbology and rebuilds the style page.
    void setUsingNewSymbology( bool useNew );

  signals:
    //! The layer tree should rebuild the symbology items of layer \a layerID.
    void refreshLegend( QString layerID, bool expandItem );
    //! Asks the main window to start or stop editing \a layer.
    void toggleEditing( SkrMapLayer *layer );

  private slots:
    //! OK: applies, and closes only when everything was applied.
    void okClicked();
    //! Cancel: the layer gets back the symbology it had before a switch of symbology.
    void restoreSymbology();

  private:
    //! Adds \a field to the layer in its own edit command; false when the layer refuses it.
    bool addAttribute( const SkrField &field );
    //! Rebuilds the fields table from the layer's pending fields.
    void fillFieldsTable();
    void setFieldRow( int row, int idx, const SkrField &field );
    //! Enables the field tool buttons by the layer's editing state and the provider's capabilities.
    void updateFieldButtons();
    static void fillEditTypeNames();

    //! Rebuilds the style page.
    void updateSymbologyPage();
    //! Makes the first page that can be used current when the current one cannot.
    void leaveDisabledTab();
    //! Enables the query builder when the layer can take a subset now.
    void updateQueryBuilderAvailability();
    //! Shows the layer's CRS.
    void updateCrsText();

    void addJoinToTree( const SkrVectorJoinInfo &join );

    //! Fills the diagrams page from the layer's diagrams.
    void initDiagramPage();
    //! Writes the diagrams page to the layer; false when a number on the page is refused.
    bool applyDiagrams();
    //! Adds a category row for field \a index named \a name in colour \a color.
    void addDiagramCategory( int index, const QString &name, const QColor &color );

    /**
     * \a text as a number (in the user's locale or the C locale); false when it is not one.
     * An empty text is not a number.
     */
    static bool readNumber( const QString &text, double &value );

    SkrVectorLayer *mLayer;
    bool mMetadataShown = false;
    SkrRendererV2PropertiesDialog *mRendererPage = nullptr;
    //! The classic label page on the labels tab (a child of the label options frame).
    SkrLabelDialog *mLabelPage = nullptr;
    //! The page of the layer's classic renderer (while the layer uses the classic symbology).
    QDialog *mClassicPage = nullptr;
    //! Applies mClassicPage (each classic page has its own apply()).
    std::function<void()> mApplyClassicPage;
    //! Takes the renderer pages out of the stack and deletes them.
    void removeRendererPages();
    //! Puts the classic page for the legend type \a type ("Single Symbol"...) in the stack.
    void showClassicPage( const QString &type );
    //! Notes the layer's symbology as the one Cancel goes back to.
    void keepSymbology();

    //! The symbology Cancel goes back to (copies), and whether it was switched since.
    bool mKeptUsingV2 = false;
    std::unique_ptr<SkrRenderer> mKeptRenderer;
    std::unique_ptr<SkrFeatureRendererV2> mKeptRendererV2;
    bool mSymbologySwitched = false;

    SkrAttributeActionDialog *mActionPage = nullptr;
    QList<SkrApplyDialog *> mOverlayPages;

    //! Edit-widget buttons by field index.
    QMap<int, QPushButton *> mEditWidgetButtons;
    QMap<int, SkrVectorLayer::EditType> mPendingEditTypes;
    QMap<int, QMap<QString, QVariant>> mPendingValueMaps;
    QMap<int, SkrVectorLayer::RangeData> mPendingRanges;
    QMap<int, SkrVectorLayer::ValueRelationData> mPendingValueRelations;
    QMap<int, QPair<QString, QString>> mPendingCheckboxValues;

    QFont mDiagramFont;

    static QMap<int, QString> sEditTypeNames;
};

#endif // SKRVECTORLAYERPROPERTIES_H
