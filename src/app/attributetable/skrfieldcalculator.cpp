/*
 * Evaluates an expression for the features of a layer and writes the results into an existing
 * field or a newly added one. The constructor fills the field and type lists; the slots keep the
 * two mode boxes opposed and the OK button in step with the input. accept() does the run: it
 * checks the expression and the name, opens an edit command, settles the target field, reads the
 * features, then evaluates and writes them in turn. A failure after the command is opened
 * withdraws it and leaves the dialog open.
 */
#include "skrfieldcalculator.h"

#include "skerryapp.h"
#include "skrcontexthelp.h"
#include "skrexpression.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skrmapcanvas.h"
#include "skrshowntext.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace
{
  // item data roles of the output type combo box
  const int kFieldCalcTypeRole = Qt::UserRole;
  const int kFieldCalcTypeNameRole = Qt::UserRole + 1;
  const int kFieldCalcMinWidthRole = Qt::UserRole + 2;
  const int kFieldCalcMaxWidthRole = Qt::UserRole + 3;
  const int kFieldCalcMinPrecisionRole = Qt::UserRole + 4;
  const int kFieldCalcMaxPrecisionRole = Qt::UserRole + 5;

  //! Sets \a box's range to [min, max], enabled only when the range is more than one value.
  void fieldCalcApplyLimits( QSpinBox *box, int min, int max )
  {
    // Raising the minimum past the old maximum makes the spin box lift its maximum too, so setting
    // the maximum last gives exactly the wanted range when min is not above max.
    box->setMinimum( min );
    box->setMaximum( max );
    box->setEnabled( min < max );
    // setMinimum/setMaximum keep the value inside the range
  }
}

SkrFieldCalculator::SkrFieldCalculator( SkrVectorLayer *vl )
  : QDialog()
  , mLayer( vl )
{
  setupUi( this );

  if ( !mLayer )
  {
    setOkButtonState();
    return;
  }

  builder->setLayer( mLayer );
  builder->loadFieldNames();

  const SkrFieldMap &fields = mLayer->pendingFields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    // The box holds names alone; accept() turns the chosen name back into an index through this
    // map.
    mFieldIndexByName.insert( it->name(), it.key() );
    mExistingFieldComboBox->addItem( it->name() );
  }

  SkrVectorDataProvider *provider = mLayer->dataProvider();
  if ( provider )
  {
    // Filling must not fire the box's signals; the first type's limits are applied once, by hand,
    // below.
    const QSignalBlocker blocker( mOutputFieldTypeComboBox );
    const QList<SkrVectorDataProvider::NativeType> &types = provider->nativeTypes();
    for ( int i = 0; i < types.size(); ++i )
    {
      const SkrVectorDataProvider::NativeType &type = types.at( i );
      mOutputFieldTypeComboBox->addItem( type.mTypeDesc );
      mOutputFieldTypeComboBox->setItemData( i, static_cast<int>( type.mType ), kFieldCalcTypeRole );
      mOutputFieldTypeComboBox->setItemData( i, type.mTypeName, kFieldCalcTypeNameRole );
      mOutputFieldTypeComboBox->setItemData( i, type.mMinLen, kFieldCalcMinWidthRole );
      mOutputFieldTypeComboBox->setItemData( i, type.mMaxLen, kFieldCalcMaxWidthRole );
      mOutputFieldTypeComboBox->setItemData( i, type.mMinPrec, kFieldCalcMinPrecisionRole );
      mOutputFieldTypeComboBox->setItemData( i, type.mMaxPrec, kFieldCalcMaxPrecisionRole );
    }
  }
  if ( mOutputFieldTypeComboBox->count() > 0 )
  {
    mOutputFieldTypeComboBox->setCurrentIndex( 0 );
    // activated is emitted for user choices alone, so setCurrentIndex() would not bring the limits
    // up to date.
    on_mOutputFieldTypeComboBox_activated( 0 );
  }

  connect( builder, &SkrExpressionBuilderWidget::expressionParsed, this, &SkrFieldCalculator::setOkButtonState );

  // Set after the limits, so the spin box pulls the values into range: with a width range of 1 to
  // 5, 10 becomes 5.
  mOutputFieldWidthSpinBox->setValue( 10 );
  mOutputFieldPrecisionSpinBox->setValue( 3 );

  if ( !provider || !( provider->capabilities() & SkrVectorDataProvider::AddAttributes ) )
  {
    // updating an existing field is the only mode
    mUpdateExistingGroupBox->setCheckable( false );
    mNewFieldGroupBox->setChecked( false );
    mNewFieldGroupBox->setTitle( mNewFieldGroupBox->title() + tr( " (not supported by provider)" ) );
  }

  if ( mLayer->selectedFeatureCount() > 0 )
    mOnlyUpdateSelectedCheckBox->setChecked( true );

  // as it opens: without a field name (and an expression) there is nothing to run yet
  setOkButtonState();
}

SkrFieldCalculator::~SkrFieldCalculator() = default;

bool SkrFieldCalculator::updateModeInForce() const
{
  // QGroupBox reports an uncheckable box as unchecked, so the second test is needed when the
  // constructor has left updating as the only mode.
  return mUpdateExistingGroupBox->isChecked() || !mUpdateExistingGroupBox->isCheckable();
}

void SkrFieldCalculator::showCriticalMessage( const QString &title, const QString &text )
{
  SkrShownText::critical( nullptr, title, text );
}

void SkrFieldCalculator::accept()
{
  SkrExpression exp( builder->expressionText() );

  if ( !mLayer || !mLayer->isEditable() )
    return;

  // the canvas reads the layers on a thread of its own: no drawing while the layer changes
  if ( SkerryApp *app = SkerryApp::instance() )
  {
    if ( app->mapCanvas() )
      app->mapCanvas()->stopRendering( true );
  }

  if ( exp.hasParserError() || !exp.prepare( mLayer->pendingFields() ) )
  {
    showCriticalMessage( tr( "Evaluation error" ), exp.hasParserError() ? exp.parserErrorString() : exp.evalErrorString() );
    return;
  }

  mTargetFieldIndex = -1;
  const bool updateExisting = updateModeInForce();
  const QString newName = mOutputFieldNameLineEdit->text();

  if ( !updateExisting )
  {
    // never overwrite a field of that name: the run would write into it unnoticed
    const SkrFieldMap &fields = mLayer->pendingFields();
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      // The comparison ignores case, so an existing field Area also rules out area.
      if ( QString::compare( it->name(), newName, Qt::CaseInsensitive ) == 0 )
      {
        showCriticalMessage( tr( "Field exists" ),
                             tr( "The layer already has a field named \"%1\". Choose another name or update the existing field." ).arg( it->name() ) );
        return;
      }
    }
  }

  // Covers the added field and the written values together, so every return from here on must end
  // or destroy the command.
  mLayer->beginEditCommand( QStringLiteral( "Field calculator" ) );

  if ( updateExisting )
  {
    mTargetFieldIndex = mFieldIndexByName.value( mExistingFieldComboBox->currentText(), -1 );
  }
  else
  {
    const int typeIndex = mOutputFieldTypeComboBox->currentIndex();
    const SkrField newField( newName,
                             static_cast<QVariant::Type>( mOutputFieldTypeComboBox->itemData( typeIndex, kFieldCalcTypeRole ).toInt() ),
                             mOutputFieldTypeComboBox->itemData( typeIndex, kFieldCalcTypeNameRole ).toString(),
                             mOutputFieldWidthSpinBox->value(), mOutputFieldPrecisionSpinBox->value(), QString() );
    // typeIndex is -1 when the type box is empty; the test comes first, so addAttribute() is not
    // called with that field.
    if ( typeIndex < 0 || !mLayer->addAttribute( newField ) )
    {
      showCriticalMessage( tr( "Provider error" ), tr( "Could not add the new field to the provider." ) );
      mLayer->destroyEditCommand();
      return;
    }
    // The new field's index is not known here, so it is looked up by name; the check above ruled
    // out an older field of that name.
    const SkrFieldMap &fields = mLayer->pendingFields();
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      if ( it->name() == newName )
      {
        mTargetFieldIndex = it.key();
        break;
      }
    }
  }

  if ( mTargetFieldIndex == -1 )
  {
    mLayer->destroyEditCommand();
    return;
  }

  const bool onlySelected = mOnlyUpdateSelectedCheckBox->isChecked();
  const SkrFeatureIds selectedIds = mLayer->selectedFeaturesIds();
  // The earlier blocking state is kept and restored after the loop, so a caller's own block
  // survives; there is no return in between.
  const bool blocked = mLayer->blockSignals( true );

  // read every feature first: the writes then never meet a running iteration
  SkrFeatureList features;
  // All attributes are fetched, as the expression may use any field; geometry is fetched when the
  // expression needs it.
  mLayer->select( mLayer->pendingAllAttributesList(), SkrRectangle(), exp.needsGeometry(), false );
  SkrFeature feature;
  while ( mLayer->nextFeature( feature ) )
  {
    if ( onlySelected && !selectedIds.contains( feature.id() ) )
      continue;
    features << feature;
  }

  // Stays null as long as nothing fails; the test below is isNull(), so an empty but non-null
  // message would still count as a failure.
  QString error;
  int rowNumber = 1;
  for ( SkrFeature &f : features )
  {
    // Rows count the features being processed, from 1: with three of ten selected the expression
    // sees 1, 2 and 3.
    exp.setCurrentRowNumber( rowNumber );
    const QVariant value = exp.evaluate( &f );
    if ( exp.hasEvalError() )
    {
      error = exp.evalErrorString();
      break;
    }
    if ( !mLayer->changeAttributeValue( f.id(), mTargetFieldIndex, value, false ) )
    {
      // a field the layer cannot write (a joined one, say): not a success either
      error = tr( "The layer did not take the value of feature %1." ).arg( f.id() );
      break;
    }
    ++rowNumber;
  }

  mLayer->blockSignals( blocked );
  mLayer->setModified( true, false );

  if ( error.isNull() )
  {
    mLayer->endEditCommand();
    QDialog::accept();
    return;
  }

  showCriticalMessage( tr( "Error" ), tr( "An error occured while evaluating the calculation string:\n%1" ).arg( error ) );
  // withdraws the values written in this run and the field it added
  mLayer->destroyEditCommand();
  mTargetFieldIndex = -1;
}

void SkrFieldCalculator::on_mNewFieldGroupBox_toggled( bool on )
{
  // The two boxes set each other; this ends because setChecked() emits toggled just on a change.
  // Checking this one unchecks the other, whose slot then sets this one to checked, which it
  // already is.
  mUpdateExistingGroupBox->setChecked( !on );
}

void SkrFieldCalculator::on_mUpdateExistingGroupBox_toggled( bool on )
{
  mNewFieldGroupBox->setChecked( !on );
  setOkButtonState();
}

void SkrFieldCalculator::on_mOutputFieldNameLineEdit_textChanged( const QString &text )
{
  Q_UNUSED( text )
  setOkButtonState();
}

void SkrFieldCalculator::on_mOutputFieldTypeComboBox_activated( int index )
{
  if ( index < 0 || index >= mOutputFieldTypeComboBox->count() )
    return;
  fieldCalcApplyLimits( mOutputFieldWidthSpinBox,
                        mOutputFieldTypeComboBox->itemData( index, kFieldCalcMinWidthRole ).toInt(),
                        mOutputFieldTypeComboBox->itemData( index, kFieldCalcMaxWidthRole ).toInt() );
  fieldCalcApplyLimits( mOutputFieldPrecisionSpinBox,
                        mOutputFieldTypeComboBox->itemData( index, kFieldCalcMinPrecisionRole ).toInt(),
                        mOutputFieldTypeComboBox->itemData( index, kFieldCalcMaxPrecisionRole ).toInt() );
}

void SkrFieldCalculator::on_mButtonBox_helpRequested()
{
  SkrContextHelp::run( metaObject()->className() );
}

void SkrFieldCalculator::setOkButtonState()
{
  QPushButton *okButton = mButtonBox->button( QDialogButtonBox::Ok );
  if ( !okButton )
    return;

  QString tooltip;
  if ( mOutputFieldNameLineEdit->text().isEmpty() )
    tooltip = tr( "Please enter a field name" );
  if ( !builder->isExpressionValid() )
    tooltip += tr( "\n The expression is invalid see (more info) for details" );
  okButton->setToolTip( tooltip );

  // A valid expression is needed in both modes, a name just for a new field: with an empty name,
  // OK is enabled when updating and disabled otherwise.
  okButton->setEnabled( builder->isExpressionValid() &&
                        ( !mOutputFieldNameLineEdit->text().isEmpty() || updateModeInForce() ) );
}
