/*
 * Ties one entry of the row context menu to a row of the table model, so that triggering it runs a
 * layer action or opens the row feature's form.
 */
#include "skrattributetableaction.h"

#include "skrfeatureaction.h"
#include "skrattributetablemodel.h"
#include "skrfeature.h"
#include "skrvectorlayer.h"

SkrAttributeTableAction::SkrAttributeTableAction( const QString &name, QObject *parent, SkrAttributeTableModel *model,
    int action, const QModelIndex &rowIndex )
  : QAction( name, parent )
  , mTableModel( model )
  , mActionIndex( action )
  , mRowIndex( rowIndex )
{
}

void SkrAttributeTableAction::execute()
{
  // The persistent index turns invalid once its row is removed or the model is reset, so a stale
  // entry does nothing.
  if ( !mTableModel || !mRowIndex.isValid() )
    return;
  mTableModel->executeAction( mActionIndex, mRowIndex );
}

void SkrAttributeTableAction::featureForm()
{
  // the row may have gone (a reload, a deleted feature) while the menu was open
  if ( !mTableModel || !mRowIndex.isValid() || !mTableModel->layer() )
    return;
  SkrFeature f = mTableModel->feature( mRowIndex );
  SkrFeatureAction action( tr( "Attributes changed" ), f, mTableModel->layer(), -1, -1, this );
  if ( mTableModel->layer()->isEditable() )
    action.editFeature();
  else
    action.viewFeatureForm( nullptr );
}
