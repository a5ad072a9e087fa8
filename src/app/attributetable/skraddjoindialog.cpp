/*
 * Fills three linked lists from which a join is described. The constructor lists the candidate
 * join layers with their ids and the target layer's fields with their keys. Each change of the
 * join layer refills the list of join fields and decides whether an index can be offered. The
 * getters read only the widgets, so they give the choice as it stands when they are called.
 */
#include "skraddjoindialog.h"

#include "skrmaplayerregistry.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

SkrAddJoinDialog::SkrAddJoinDialog( SkrVectorLayer *layer, QWidget *parent, Qt::WindowFlags f )
  : QDialog( parent, f )
  , mLayer( layer )
{
  setupUi( this );
  if ( !mLayer )
    return;

  {
    // Without the blocker the first addItem() would already run the slot; it is called once below,
    // when the list is complete.
    const QSignalBlocker blocker( mJoinLayerComboBox );
    const QMap<QString, SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers();
    for ( auto it = layers.constBegin(); it != layers.constEnd(); ++it )
    {
      SkrVectorLayer *vl = qobject_cast<SkrVectorLayer *>( it.value() );
      // The target layer is left out, so a layer is not offered for a join with itself.
      if ( !vl || vl == mLayer || !vl->dataProvider() || !vl->dataProvider()->supportsSubsetString() )
        continue;
      mJoinLayerComboBox->addItem( vl->name(), vl->id() );
    }
  }
  on_mJoinLayerComboBox_currentIndexChanged( mJoinLayerComboBox->currentIndex() );

  if ( SkrVectorDataProvider *provider = mLayer->dataProvider() )
  {
    const SkrFieldMap &fields = provider->fields();
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
      mTargetFieldComboBox->addItem( it.value().name(), it.key() );
  }
  mCacheInMemoryCheckBox->setChecked( true );
}

SkrAddJoinDialog::~SkrAddJoinDialog() = default;

QString SkrAddJoinDialog::selectedJoinLayerId() const
{
  return mJoinLayerComboBox->currentIndex() < 0 ? QString() : mJoinLayerComboBox->currentData().toString();
}

int SkrAddJoinDialog::selectedJoinFieldIndex() const
{
  // The item data is the field's key, not its row: with keys 0, 2 and 3 the second row gives 2. As
  // 0 can be a real key, an empty join layer id is the sign that nothing was chosen.
  return mJoinFieldComboBox->currentIndex() < 0 ? 0 : mJoinFieldComboBox->currentData().toInt();
}

int SkrAddJoinDialog::selectedTargetFieldIndex() const
{
  return mTargetFieldComboBox->currentIndex() < 0 ? 0 : mTargetFieldComboBox->currentData().toInt();
}

bool SkrAddJoinDialog::cacheJoinLayerChecked() const
{
  return mCacheInMemoryCheckBox->isChecked();
}

bool SkrAddJoinDialog::createJoinIndexChecked() const
{
  return mCreateIndexCheckBox->isChecked();
}

void SkrAddJoinDialog::on_mJoinLayerComboBox_currentIndexChanged( int index )
{
  mJoinFieldComboBox->clear();
  SkrVectorLayer *joinLayer = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( mJoinLayerComboBox->itemData( index ).toString() ) );
  if ( !joinLayer )
    return;
  const SkrFieldMap &fields = joinLayer->pendingFields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    mJoinFieldComboBox->addItem( it.value().name(), it.key() );
  SkrVectorDataProvider *provider = joinLayer->dataProvider();
  // The tick is removed as well as disabled, so that a choice made for an earlier join layer does
  // not carry over.
  const bool canIndex = provider && ( provider->capabilities() & SkrVectorDataProvider::CreateAttributeIndex );
  mCreateIndexCheckBox->setEnabled( canIndex );
  if ( !canIndex )
    mCreateIndexCheckBox->setChecked( false );
}
