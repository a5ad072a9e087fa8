#include "skrattributetableaction.h"

#include "skrattributedialog.h"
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

void SkrAttributeTableAction::featureForm()
{
  // the row may have gone (a reload, a deleted feature) while the menu was open
  if ( !mTableModel || !mRowIndex.isValid() || !mTableModel->layer() )
    return;
  SkrFeature f = mTableModel->feature( mRowIndex );
  SkrAttributeDialog::editFeature( mTableModel->layer(), f, tr( "Attributes changed" ) );
}
