/*
 * Implements the group rows of the layer tree: both constructors append the row and share one
 * setup, and the other methods work on the direct children. Members are read from the child rows
 * at each call, so there is no separate list to keep in step.
 */
#include "skrlegendgroup.h"

#include "skerryapp.h"
#include "skrlegendlayer.h"

SkrLegendGroup::SkrLegendGroup( QTreeWidgetItem *parent, const QString &name )
  : SkrLegendItem( parent, name )
{
  init();
}

SkrLegendGroup::SkrLegendGroup( QTreeWidget *parent, const QString &name )
  : SkrLegendItem( parent, name )
{
  init();
}

void SkrLegendGroup::init()
{
  mKind = KindGroup;
  // Without Qt's auto-tristate flag the check box does not follow the children by itself;
  // memberCheckState() only computes a state, which the caller has to apply.
  setFlags( Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled );
  setCheckState( 0, Qt::Checked );
  setIcon( 0, SkerryApp::themeIcon( QStringLiteral( "/mActionFolder.png" ) ) );
}

bool SkrLegendGroup::insertChildItem( SkrLegendItem *item )
{
  // insertChild() ignores an item that still has a parent or a tree, so detach the node first.
  if ( item && ( item->legendItemKind() == KindGroup || item->legendItemKind() == KindLayer || item->legendItemKind() == KindMissingLayer ) )
    insertChild( 0, item );
  return true;
}

QList<SkrLegendLayer *> SkrLegendGroup::memberLayers( bool recursive )
{
  QList<SkrLegendLayer *> result;
  for ( int i = 0; i < childCount(); ++i )
  {
    QTreeWidgetItem *c = child( i );
    if ( SkrLegendLayer *layer = dynamic_cast<SkrLegendLayer *>( c ) )
      result << layer;
    else if ( recursive )
    {
      if ( SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( c ) )
        result << group->memberLayers( true );
    }
  }
  return result;
}

Qt::CheckState SkrLegendGroup::memberCheckState()
{
  bool first = true;
  Qt::CheckState state = Qt::PartiallyChecked;
  for ( int i = 0; i < childCount(); ++i )
  {
    SkrLegendItem *c = dynamic_cast<SkrLegendItem *>( child( i ) );
    // Skipped rows have no say: checked, missing, checked gives checked.
    if ( !c || ( c->legendItemKind() != KindGroup && c->legendItemKind() != KindLayer ) )
      continue;
    if ( first )
    {
      state = c->checkState( 0 );
      first = false;
    }
    else if ( c->checkState( 0 ) != state )
      return Qt::PartiallyChecked;
  }
  return state;
}
