/*
 * Builds a value map from two fields of a layer picked in the dialog. Choosing a layer refills
 * both field boxes, and a change in either box redraws a short preview through createPreview();
 * the preview button runs the same method over the whole layer. The preview and the map kept for
 * the caller are separate reads: accept() reads the layer again into mLoadedValueMap, whatever the
 * table shows. Both reads stop canvas drawing first and switch the provider's geometryless mode on
 * around the loop.
 */
#include "skrattributetypeloaddialog.h"

#include <QPushButton>
#include <QTableWidgetItem>

#include "skerryapp.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

namespace
{
  //! A value that can stand in a value map: valid, not null, not empty as text.
  bool loadDialogUsable( const QVariant &value )
  {
    // A null integer can still convert to the text 0, so the null test is needed beside the text
    // test; a real 0 passes, an empty string does not.
    return value.isValid() && !value.isNull() && !value.toString().isEmpty();
  }
}

SkrAttributeTypeLoadDialog::SkrAttributeTypeLoadDialog( SkrVectorLayer *vl )
  : QDialog()
  , mVectorLayer( vl )
{
  setupUi( this );
  // The connections come before fillLayerList(), since the first layer added becomes current and
  // its signal fills the field boxes and the preview.
  connect( layerComboBox, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrAttributeTypeLoadDialog::fillComboBoxes );
  connect( valueComboBox, qOverload<int>( &QComboBox::currentIndexChanged ), this, qOverload<int>( &SkrAttributeTypeLoadDialog::createPreview ) );
  connect( keyComboBox, qOverload<int>( &QComboBox::currentIndexChanged ), this, qOverload<int>( &SkrAttributeTypeLoadDialog::createPreview ) );
  connect( previewButton, &QPushButton::pressed, this, &SkrAttributeTypeLoadDialog::previewButtonPushed );
  // createPreview() leaves row 0 in place when it empties the table, and inserts its pairs above
  // this row.
  previewTableWidget->insertRow( 0 );
  fillLayerList();
}

SkrAttributeTypeLoadDialog::~SkrAttributeTypeLoadDialog() = default;

void SkrAttributeTypeLoadDialog::fillLayerList()
{
  layerComboBox->clear();
  const QMap<QString, SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers();
  for ( auto it = layers.constBegin(); it != layers.constEnd(); ++it )
  {
    // Layers of other kinds fail the cast and are left out; the id is stored because names may
    // repeat.
    if ( SkrVectorLayer *vl = qobject_cast<SkrVectorLayer *>( it.value() ) )
      layerComboBox->addItem( vl->name(), vl->id() );
  }
}

SkrVectorLayer *SkrAttributeTypeLoadDialog::chosenLayer() const
{
  if ( layerComboBox->currentIndex() < 0 )
    return nullptr;
  return qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( layerComboBox->currentData().toString() ) );
}

void SkrAttributeTypeLoadDialog::fillComboBoxes( int layerIndex )
{
  // Clearing a filled box emits index -1, which makes createPreview() empty the table, so an
  // unusable layer leaves no old pairs behind.
  keyComboBox->clear();
  valueComboBox->clear();
  if ( layerIndex < 0 )
    return;
  SkrVectorLayer *vl = chosenLayer();
  if ( !vl || !vl->dataProvider() )
    return;
  const QMap<QString, int> fields = vl->dataProvider()->fieldNameMap();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    keyComboBox->addItem( it.key(), it.value() );
    valueComboBox->addItem( it.key(), it.value() );
  }
}

void SkrAttributeTypeLoadDialog::createPreview( int fieldIndex, bool full )
{
  previewTableWidget->clearContents();
  for ( int i = previewTableWidget->rowCount() - 1; i > 0; --i )
    previewTableWidget->removeRow( i );

  if ( layerComboBox->currentIndex() < 0 || fieldIndex < 0 )
    return;

  const int descriptionIdx = keyComboBox->currentData().toInt();
  const int valueIdx = valueComboBox->currentData().toInt();
  SkrVectorLayer *vl = chosenLayer();
  if ( !vl || !vl->dataProvider() )
    return;

  if ( SkerryApp::instance() && SkerryApp::instance()->mapCanvas() )
    SkerryApp::instance()->mapCanvas()->stopRendering( true );

  vl->dataProvider()->enableGeometrylessFeatures( true );
  SkrAttributeList attributes;
  attributes << descriptionIdx;
  if ( valueIdx != descriptionIdx )
    attributes << valueIdx;
  vl->select( attributes, SkrRectangle(), false, false );

  QMap<QString, QVariant> pairs;
  SkrFeature f;
  while ( vl->nextFeature( f ) )
  {
    const QVariant description = f.attribute( descriptionIdx );
    const QVariant value = f.attribute( valueIdx );
    if ( loadDialogUsable( description ) && loadDialogUsable( value ) )
      pairs.insert( description.toString(), value.toString() );
    // Distinct descriptions are counted, not features: the ninth makes the size 9, which is above
    // 8, and the short preview stops.
    if ( !full && pairs.size() > 8 )
      break;
  }
  vl->dataProvider()->enableGeometrylessFeatures( false );

  int row = 0;
  for ( auto it = pairs.constBegin(); it != pairs.constEnd(); ++it, ++row )
  {
    previewTableWidget->insertRow( row );
    previewTableWidget->setItem( row, 0, new QTableWidgetItem( it.value().toString() ) );
    previewTableWidget->setItem( row, 1, new QTableWidgetItem( it.key() ) );
  }
}

void SkrAttributeTypeLoadDialog::previewButtonPushed()
{
  createPreview( valueComboBox->currentIndex(), true );
}

void SkrAttributeTypeLoadDialog::collectValueMap()
{
  // Cleared before the layer is looked up, so a failed lookup gives an empty map, not the last
  // result.
  mLoadedValueMap.clear();
  const int descriptionIdx = keyComboBox->currentData().toInt();
  const int valueIdx = valueComboBox->currentData().toInt();
  SkrVectorLayer *vl = chosenLayer();
  if ( !vl || !vl->dataProvider() )
    return;

  if ( SkerryApp::instance() && SkerryApp::instance()->mapCanvas() )
    SkerryApp::instance()->mapCanvas()->stopRendering( true );

  vl->dataProvider()->enableGeometrylessFeatures( true );
  SkrAttributeList attributes;
  attributes << descriptionIdx;
  if ( valueIdx != descriptionIdx )
    attributes << valueIdx;
  vl->select( attributes, SkrRectangle(), false, false );
  SkrFeature f;
  while ( vl->nextFeature( f ) )
  {
    const QVariant description = f.attribute( descriptionIdx );
    const QVariant value = f.attribute( valueIdx );
    // a pair without a stored value would map an empty key: it is left out
    if ( loadDialogUsable( description ) && loadDialogUsable( value ) )
      mLoadedValueMap.insert( value.toString(), description );
  }
  // No return lies between the two switches; one added in the loop would leave the provider in
  // this mode.
  vl->dataProvider()->enableGeometrylessFeatures( false );
}

void SkrAttributeTypeLoadDialog::accept()
{
  collectValueMap();
  QDialog::accept();
}
