#ifndef SKRLABELPROPERTYDIALOG_H
#define SKRLABELPROPERTYDIALOG_H

#include <QDialog>
#include <QFont>
#include <QMap>
#include <QVariant>

#include "ui_skrlabelpropertydialog.h"
#include "skerry.h"
#include "skrpallayersettings.h"

class SkrMapRenderer;

/**
 * "Label properties": the values one placed label takes from its feature's attributes,
 * the label text and each data-defined property the layer's labelling settings bind (an
 * editor is enabled only for a bound property). It writes nothing: changedValues() lists
 * the values the user changed, attribute index to value, for the caller to write.
 *
 * Only real edits are recorded: opening and accepting without changes reports nothing.
 * Colours are recorded by name, with their alpha ("#aarrggbb") when not opaque.
 */
class SkrLabelPropertyDialog : public QDialog, private Ui::SkrLabelPropertyDialogBase
{
    Q_OBJECT

  public:
    SkrLabelPropertyDialog( const QString &layerId, SkrFeatureId featureId, SkrMapRenderer *renderer, QWidget *parent = nullptr,
                            Qt::WindowFlags f = Qt::WindowFlags() );

    //! Attribute index to new value, for each attribute edited.
    const QMap<int, QVariant> &changedValues() const { return mChangedValues; }

    //! The name a colour is stored under: "#rrggbb", or "#aarrggbb" when not opaque.
    static QString colorName( const QColor &color );

  private slots:
    void on_mLabelDistanceSpinBox_valueChanged( double d );
    void on_mXCoordSpinBox_valueChanged( double d );
    void on_mYCoordSpinBox_valueChanged( double d );
    void on_mFontSizeSpinBox_valueChanged( double d );
    void on_mBufferSizeSpinBox_valueChanged( double d );
    void on_mRotationSpinBox_valueChanged( double d );
    void on_mFontPushButton_clicked();
    void on_mFontColorButton_clicked();
    void on_mBufferColorButton_clicked();
    void on_mHaliComboBox_currentIndexChanged( const QString &text );
    void on_mValiComboBox_currentIndexChanged( const QString &text );
    void on_mLabelTextLineEdit_textChanged( const QString &text );

  private:
    void fillFromLabel( const QString &layerId, SkrFeatureId featureId );
    void recordChange( SkrPalLayerSettings::DataDefinedProperties p, const QVariant &value );
    bool fontPropertyBound() const;
    void disableEditors();
    void blockEditorSignals( bool block );
    void fillHorizontalAlignments();
    void fillVerticalAlignments();

    SkrMapRenderer *mRenderer = nullptr;
    QMap<int, QVariant> mChangedValues;
    QMap<SkrPalLayerSettings::DataDefinedProperties, int> mPropertyColumns;
    QFont mFont;
    int mLabelFieldIndex = -1;
};

#endif // SKRLABELPROPERTYDIALOG_H
