/*
 * Runs a layer action on a feature, shows or edits the feature's form, and adds new features to a
 * layer. createForm() serves the three form paths: viewing passes a copy and returns while the
 * form is open, whereas editing and adding hand over mFeature itself and block until the form
 * closes. Writes to the layer go inside an edit command that is ended on success and destroyed on
 * failure. sLastUsedValues is shared by the instances, so a value entered through one can prefill
 * a feature added through another.
 */
#include "skrfeatureaction.h"

#include "skrattributeaction.h"
#include "skrattributedialog.h"
#include "skrhighlight.h"
#include "skrlogger.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QAbstractButton>
#include <QDialog>
#include <QSettings>

QMap<SkrVectorLayer *, QMap<int, QVariant> > SkrFeatureAction::sLastUsedValues;

SkrFeatureAction::SkrFeatureAction( const QString &name, SkrFeature &feature, SkrVectorLayer *layer, int action,
                                    int defaultAttr, QObject *parent )
  : QAction( name, parent )
  , mLayer( layer )
  , mFeature( feature )
  , mAction( action )
  , mIdx( defaultAttr )
{
}

void SkrFeatureAction::clearLastValues()
{
  sLastUsedValues.clear();
}

void SkrFeatureAction::execute()
{
  if ( mLayer )
    mLayer->actions()->doAction( mAction, mFeature, mIdx );
}

// Callers check mLayer first, as it is used here without a test. Without a form dialog or layer
// actions the form comes back with no menu.
SkrAttributeDialog *SkrFeatureAction::createForm( bool cloneFeature )
{
  SkrFeature *feature = cloneFeature ? new SkrFeature( mFeature ) : &mFeature;
  SkrAttributeDialog *form = new SkrAttributeDialog( mLayer, feature, cloneFeature );

  SkrAttributeAction *actions = mLayer->actions();
  QDialog *dialog = form->formDialog();
  if ( actions->size() == 0 || !dialog )
    return form;

  // Qt builds the context menu from the actions added to the dialog; the disabled first one serves
  // as its title.
  dialog->setContextMenuPolicy( Qt::ActionsContextMenu );
  QAction *heading = new QAction( tr( "Run actions" ), dialog );
  heading->setEnabled( false );
  dialog->addAction( heading );

  for ( int i = 0; i < actions->size(); ++i )
  {
    // i counts through the full action list, because execute() hands it to the layer's actions as
    // the index: with actions 0, 1 and 2 and 1 not runnable, the entries carry 0 and 2.
    const SkrAction &action = actions->at( i );
    if ( !action.runable() )
      continue;
    // the entries run on the form's feature: the copy for a shown form, the caller's for a modal one
    SkrFeatureAction *entry = new SkrFeatureAction( action.name(), *feature, mLayer, i, -1, dialog );
    dialog->addAction( entry );
    connect( entry, &QAction::triggered, entry, &SkrFeatureAction::execute );

    // a form may carry a button named after the action
    const QList<QAbstractButton *> buttons = dialog->findChildren<QAbstractButton *>( action.name() );
    if ( !buttons.isEmpty() )
      connect( buttons.first(), &QAbstractButton::clicked, entry, &SkrFeatureAction::execute );
  }
  return form;
}

bool SkrFeatureAction::viewFeatureForm( SkrHighlight *highlight )
{
  if ( !mLayer )
    return false;
  SkrAttributeDialog *form = createForm( true );
  form->replaceHighlight( highlight );
  if ( !form->formDialog() )
  {
    // no form for this layer: nothing would ever dispose of the copy and the highlight
    delete form;
    return false;
  }
  form->show();
  return true;
}

bool SkrFeatureAction::viewFeatureForm()
{
  return viewFeatureForm( nullptr );
}

bool SkrFeatureAction::editFeature()
{
  if ( !mLayer )
    return false;

  SkrAttributeDialog *form = createForm( false );
  bool result = false;
  if ( !mLayer->isEditable() )
  {
    // Nothing is written on this path; the result just tells whether the form was accepted.
    result = form->exec() != 0;
  }
  else
  {
    // Taken before the form runs, because the form works on mFeature itself; it is the base for
    // finding changed values and for putting the feature back.
    const SkrAttributeMap oldValues = mFeature.attributeMap();
    // the form may have been open long enough for editing to stop
    if ( form->exec() && mLayer->isEditable() )
    {
      mLayer->beginEditCommand( text() );
      const SkrAttributeMap newValues = mFeature.attributeMap();
      result = true;
      for ( auto it = newValues.constBegin(); it != newValues.constEnd(); ++it )
      {
        // a null value and an empty one are different values
        const auto old = oldValues.constFind( it.key() );
        // A field missing from the old map counts as changed. Going from null to empty text is
        // written too, even if the two values compare equal.
        if ( old != oldValues.constEnd() && old->isNull() == it->isNull() && *old == *it )
          continue;
        // A refused write does not stop the loop, but it makes the whole command be withdrawn,
        // including writes that succeeded.
        if ( !mLayer->changeAttributeValue( mFeature.id(), it.key(), it.value(), true ) )
          result = false;
      }
      if ( result )
        mLayer->endEditCommand();
      else
        mLayer->destroyEditCommand();
    }
    // what was not written is not the feature's either
    if ( !result )
      mFeature.setAttributeMap( oldValues );
  }
  delete form;
  return result;
}

bool SkrFeatureAction::addFeature()
{
  if ( !mLayer || !mLayer->isEditable() )
    return false;

  QSettings settings;
  const bool reuseLastValues = settings.value( QStringLiteral( "/skerry/digitizing/reuseLastValues" ), false ).toBool();
  SkrDebug( QStringLiteral( "reuseLastValues: %1" ).arg( reuseLastValues ) );

  SkrVectorDataProvider *provider = mLayer->dataProvider();
  const SkrFieldMap &fields = mLayer->pendingFields();
  const QMap<int, QVariant> remembered = sLastUsedValues.value( mLayer );
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    if ( reuseLastValues && remembered.contains( it.key() ) )
    {
      SkrDebug( QStringLiteral( "reusing %1 for %2" ).arg( remembered.value( it.key() ).toString() ).arg( it.key() ) );
      mFeature.addAttribute( it.key(), remembered.value( it.key() ) );
    }
    else
    {
      mFeature.addAttribute( it.key(), provider ? provider->defaultValue( it.key() ) : QVariant() );
    }
  }

  // Opened before the form, so cancelling has to end in destroyEditCommand() as well; do not
  // return early below this point.
  mLayer->beginEditCommand( text() );

  bool result = false;
  if ( settings.value( QStringLiteral( "/skerry/digitizing/disable_enter_attribute_values_dialog" ), false ).toBool() )
  {
    result = mLayer->addFeature( mFeature, true );
  }
  else
  {
    SkrAttributeMap prefilled;
    if ( reuseLastValues )
      prefilled = mFeature.attributeMap();

    SkrAttributeDialog *form = createForm( false );
    if ( form->exec() )
    {
      if ( reuseLastValues )
      {
        const SkrAttributeMap entered = mFeature.attributeMap();
        for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
        {
          // Values left as prefilled are not stored: with 5 prefilled, typing 7 stores 7 for the
          // next feature, while keeping 5 leaves the remembered entry as it was.
          if ( entered.contains( it.key() ) && prefilled.contains( it.key() ) && entered.value( it.key() ) != prefilled.value( it.key() ) )
          {
            SkrDebug( QStringLiteral( "saving %1 for %2" ).arg( entered.value( it.key() ).toString() ).arg( it.key() ) );
            if ( !sLastUsedValues.contains( mLayer ) )
            {
              // a layer that goes takes its values with it: a later layer at the same address starts afresh
              SkrVectorLayer *layer = mLayer;
              // clearLastValues() can lead to a second connection for the same layer; the extra
              // removal then finds no entry and does nothing.
              connect( layer, &QObject::destroyed, layer, [layer] { sLastUsedValues.remove( layer ); } );
            }
            sLastUsedValues[mLayer][it.key()] = entered.value( it.key() );
          }
        }
      }
      result = mLayer->addFeature( mFeature, true );
    }
    else
    {
      SkrDebug( QStringLiteral( "Adding feature to layer failed" ) );
    }
    delete form;
  }

  if ( result )
    mLayer->endEditCommand();
  else
    mLayer->destroyEditCommand();
  return result;
}
