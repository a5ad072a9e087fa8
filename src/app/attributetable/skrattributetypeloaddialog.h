#ifndef SKRATTRIBUTETYPELOADDIALOG_H
#define SKRATTRIBUTETYPELOADDIALOG_H

#include <QDialog>
#include <QMap>
#include <QVariant>

#include "ui_skrattributeloadvalues.h"

class SkrVectorLayer;

/**
 * Takes a value map from two fields of a loaded vector layer: the field of the stored
 * values and the field of their descriptions, with a preview of the first pairs ("View
 * All" shows every pair). OK reads the whole layer into loadedValueMap() (stored value as
 * text -> description); features without a description or without a stored value are
 * left out, and where several features share a stored value the last one read decides.
 */
class SkrAttributeTypeLoadDialog : public QDialog, private Ui::SkrAttributeLoadValues
{
    Q_OBJECT

  public:
    //! \a vl is the layer whose field is being set up (kept, not read).
    explicit SkrAttributeTypeLoadDialog( SkrVectorLayer *vl );
    ~SkrAttributeTypeLoadDialog() override;

    //! The map read by OK.
    QMap<QString, QVariant> &loadedValueMap() { return mLoadedValueMap; }

  public slots:
    void accept() override;

  private slots:
    void fillComboBoxes( int layerIndex );
    void createPreview( int fieldIndex, bool full );
    void createPreview( int fieldIndex ) { createPreview( fieldIndex, false ); }
    void previewButtonPushed();

  private:
    void fillLayerList();
    void collectValueMap();
    //! The layer chosen, or null.
    SkrVectorLayer *chosenLayer() const;

    SkrVectorLayer *mVectorLayer = nullptr;
    QMap<QString, QVariant> mLoadedValueMap;

    friend class TestSkrAttributeTypeDialog;
};

#endif // SKRATTRIBUTETYPELOADDIALOG_H
