/*
 * Builds a two-column table of one feature's values, filled once in the constructor; later changes
 * to the feature do not reach it. Without a layer or a feature the table stays empty. The
 * highlight can be deleted either by this dialog or by its graphics scene, and the guarded scene
 * pointer tells which of them still has to do it.
 */
#include "skrfeatureattributesdialog.h"

#include "skerryapp.h"
#include "skrfeature.h"
#include "skrhighlight.h"
#include "skrvectorlayer.h"

#include <QGraphicsScene>
#include <QSettings>

SkrFeatureAttributesDialog::SkrFeatureAttributesDialog( SkrVectorLayer *layer, SkrFeature *feature, bool featureOwner )
  : QDialog( SkerryApp::instance() )
  , mLayer( layer )
  , mFeature( feature )
  , mFeatureOwner( featureOwner )
{
  setupUi( this );
  if ( mLayer )
    setWindowTitle( tr( "Feature Attributes - %1" ).arg( mLayer->name() ) );

  if ( !mLayer || !mFeature )
    return;

  const SkrFieldMap &fields = mLayer->pendingFields();
  const SkrAttributeMap &attributes = mFeature->attributeMap();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    const SkrVectorLayer::EditType type = mLayer->editType( it.key() );
    if ( type == SkrVectorLayer::Hidden )
      continue;
    // A field the feature has no entry for yields an invalid QVariant, which counts as null and
    // gets the null text.
    const QVariant value = attributes.value( it.key() );
    QString shown = value.isNull() ? QSettings().value( QStringLiteral( "skerry/nullValue" ), QStringLiteral( "NULL" ) ).toString()
                    : value.toString();
    if ( type == SkrVectorLayer::ValueMap && !value.isNull() )
    {
      // The map leads from description to stored value, so it is searched backwards. Comparing as
      // text lets a number 3 match a "3"; without a match the plain value stays.
      const QMap<QString, QVariant> &map = mLayer->valueMap( it.key() );
      for ( auto entry = map.constBegin(); entry != map.constEnd(); ++entry )
      {
        if ( entry.value().toString() == value.toString() )
        {
          shown = entry.key();
          break;
        }
      }
    }
    const int row = mAttributeTable->rowCount();
    mAttributeTable->insertRow( row );
    mAttributeTable->setItem( row, 0, new QTableWidgetItem( mLayer->attributeDisplayName( it.key() ) ) );
    QTableWidgetItem *valueItem = new QTableWidgetItem( shown );
    // The cell text may be a description or the null text; the original value stays available
    // under this role.
    valueItem->setData( Qt::UserRole, value );
    mAttributeTable->setItem( row, 1, valueItem );
  }
  mAttributeTable->resizeColumnToContents( 0 );
}

SkrFeatureAttributesDialog::~SkrFeatureAttributesDialog()
{
  if ( mFeatureOwner )
    delete mFeature;
  // a canvas that went first took the highlight with it
  if ( !mHighlightScene )
    mHighlight.release();
}

void SkrFeatureAttributesDialog::replaceHighlight( SkrHighlight *highlight )
{
  // With the scene gone the pointer dangles. release() drops it without deleting, so reset() below
  // cannot delete it a second time.
  if ( !mHighlightScene )
    mHighlight.release();
  mHighlight.reset( highlight );
  mHighlightScene = highlight ? highlight->scene() : nullptr;
}

void SkrFeatureAttributesDialog::show()
{
  // Set here and not in the constructor, so a dialog run through exec() still belongs to its
  // caller afterwards.
  setAttribute( Qt::WA_DeleteOnClose );
  QDialog::show();
  raise();
  activateWindow();
}

int SkrFeatureAttributesDialog::exec()
{
  buttonBox->setStandardButtons( QDialogButtonBox::Ok | QDialogButtonBox::Cancel );
  return QDialog::exec();
}
