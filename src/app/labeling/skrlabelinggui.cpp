/*
 * Edits the label settings of one vector layer through a SkrPalLayerSettings value. The
 * constructor reads it from the layer and spreads it over the widgets; collectLayerSettings()
 * builds it anew from them, and apply() writes that to the layer and refreshes the canvas. The
 * preview widget holds the current font and the colour buttons hold the colours, so no member
 * copies are kept. updateUi(), updateOptions() and updatePreview() derive enabled states, the
 * options page and the sample from the widgets, so they can run at any time after setup.
 */
#include "skrlabelinggui.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QPushButton>
#include <QSettings>

#include "skrexpressionbuilderdialog.h"
#include "skrfield.h"
#include "skrlabelengineconfigdialog.h"
#include "skrmapcanvas.h"
#include "skrpallabeling.h"
#include "skrshowntext.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

// Stops before setupUi() when there is no layer, so no widget exists then. Otherwise the order
// matters: lists are filled before entries are selected, and updateUi() and updateOptions() run
// once by hand before their signals are connected.
SkrLabelingGui::SkrLabelingGui( SkrPalLabeling *lbl, SkrVectorLayer *layer, SkrMapCanvas *mapCanvas, QWidget *parent )
  : QDialog( parent )
  , mLBL( lbl )
  , mLayer( layer )
  , mMapCanvas( mapCanvas )
{
  if ( !layer )
    return;

  setupUi( this );
  // the dialog opens its own colour dialogs for these two
  btnTextColor->setColorDialogEnabled( false );
  btnBufferColor->setColorDialogEnabled( false );

  restoreGeometry( QSettings().value( QStringLiteral( "/Windows/Labeling/geometry" ), QByteArray() ).toByteArray() );

  connect( btnTextColor, &QAbstractButton::clicked, this, &SkrLabelingGui::changeTextColor );
  connect( btnChangeFont, &QAbstractButton::clicked, this, &SkrLabelingGui::changeTextFont );
  connect( chkBuffer, &QGroupBox::toggled, this, &SkrLabelingGui::updatePreview );
  connect( btnBufferColor, &QAbstractButton::clicked, this, &SkrLabelingGui::changeBufferColor );
  connect( spinBufferSize, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrLabelingGui::updatePreview );
  connect( btnEngineSettings, &QAbstractButton::clicked, this, &SkrLabelingGui::showEngineConfigDialog );
  connect( btnExpression, &QAbstractButton::clicked, this, &SkrLabelingGui::showExpressionDialog );

  // placements offered for the layer's geometry type; others keep the polygon page
  switch ( layer->geometryType() )
  {
    case Skerry::Point:
      stackedPlacement->setCurrentWidget( pagePoint );
      break;
    case Skerry::Line:
      stackedPlacement->setCurrentWidget( pageLine );
      break;
    case Skerry::Polygon:
      stackedPlacement->setCurrentWidget( pagePolygon );
      break;
    default:
      break;
  }
  chkMergeLines->setEnabled( layer->geometryType() == Skerry::Line );
  chkAddDirectionSymbol->setEnabled( layer->geometryType() == Skerry::Line );
  label_19->setEnabled( layer->geometryType() != Skerry::Point );
  mMinSizeSpinBox->setEnabled( layer->geometryType() != Skerry::Point );

  SkrPalLayerSettings lyr;
  lyr.readFromLayer( layer );

  // Has to come before the search for lyr.fieldName below, which finds only entries already in the
  // list.
  fillFieldCombo();
  fillDataDefinedCombos( lyr );

  chkEnableLabeling->setChecked( lyr.labelingEnabled );
  cboFieldName->setEnabled( lyr.labelingEnabled );
  btnExpression->setEnabled( lyr.labelingEnabled );
  mTabWidget->setEnabled( lyr.labelingEnabled );
  // An expression is not among the field names, so it gets an entry of its own; without it the
  // search below would find nothing and the combo would show no selection.
  if ( lyr.fieldIsExpression && !lyr.fieldName.isEmpty() )
    cboFieldName->addItem( lyr.fieldName );

  // Checks the matching button on several pages at once, as only the page of the layer's geometry
  // is read later. Parallel, for example, checks both radLineParallel and radPolygonPerimeter, and
  // a polygon layer uses the latter.
  switch ( lyr.placement )
  {
    case SkrPalLayerSettings::PlaceAround:
      radAroundPoint->setChecked( true );
      radAroundCentroid->setChecked( true );
      spinDistPoint->setValue( lyr.distance );
      mPointDistanceUnitComboBox->setCurrentIndex( lyr.distanceMapUnits ? 1 : 0 );
      break;
    case SkrPalLayerSettings::PlaceOver:
      radOverPoint->setChecked( true );
      radOverCentroid->setChecked( true );
      break;
    case SkrPalLayerSettings::PlaceParallel:
      radLineParallel->setChecked( true );
      radPolygonPerimeter->setChecked( true );
      break;
    case SkrPalLayerSettings::PlaceCurved:
      radLineCurved->setChecked( true );
      break;
    case SkrPalLayerSettings::PlaceHorizontal:
      radPolygonHorizontal->setChecked( true );
      radLineHorizontal->setChecked( true );
      break;
    case SkrPalLayerSettings::PlaceFree:
      radPolygonFree->setChecked( true );
      break;
    default:
      break;
  }
  if ( lyr.placement == SkrPalLayerSettings::PlaceParallel || lyr.placement == SkrPalLayerSettings::PlaceCurved )
  {
    spinDistLine->setValue( lyr.distance );
    mLineDistanceUnitComboBox->setCurrentIndex( lyr.distanceMapUnits ? 1 : 0 );
    chkLineAbove->setChecked( lyr.lineFlags & SkrPalLayerSettings::LineAbove );
    chkLineBelow->setChecked( lyr.lineFlags & SkrPalLayerSettings::LineBelow );
    chkLineOn->setChecked( lyr.lineFlags & SkrPalLayerSettings::LineOn );
    // The box says the opposite of the flag: it is checked when LineMapOriented is missing, and
    // collectLayerSettings() sets the flag when the box is clear.
    if ( !( lyr.lineFlags & SkrPalLayerSettings::LineMapOriented ) )
      chkLineOrientationDependent->setChecked( true );
  }

  // Case counts, so fields Name and NAME stay apart. An unknown name gives -1, which clears the
  // selection.
  cboFieldName->setCurrentIndex( cboFieldName->findText( lyr.fieldName, Qt::MatchExactly | Qt::MatchCaseSensitive ) );

  sliderPriority->setValue( lyr.priority );
  chkNoObstacle->setChecked( !lyr.isObstacle );
  chkLabelPerFeaturePart->setChecked( lyr.labelEveryPart );
  chkMergeLines->setChecked( lyr.mergeConnectedLines );
  mMinSizeSpinBox->setValue( lyr.minimumFeatureSize );
  chkAddDirectionSymbol->setChecked( lyr.directionSymbol );
  wrapCharacterEdit->setText( lyr.wrapCharacter );

  // Scale limits count only as a pair, with 0 as the mark for none: 0 and 50000 leave the group
  // unchecked.
  const bool scaleBased = lyr.minScale != 0 && lyr.maxScale != 0;
  chkScaleBasedVisibility->setChecked( scaleBased );
  if ( scaleBased )
  {
    spinScaleMin->setValue( lyr.minScale );
    spinScaleMax->setValue( lyr.maxScale );
  }
  const bool buffer = lyr.bufferSize != 0.0;
  chkBuffer->setChecked( buffer );
  if ( buffer )
    spinBufferSize->setValue( lyr.bufferSize );
  btnTextColor->setColor( lyr.labelTextColor );
  btnBufferColor->setColor( lyr.bufferColor );
  chkFormattedNumbers->setChecked( lyr.formattedNumbers );
  if ( lyr.formattedNumbers )
    spinDecimals->setValue( lyr.decimalPlaces );
  if ( lyr.showPlusSign )
    chkPlusSign->setChecked( true );
  mFontSizeUnitComboBox->setCurrentIndex( lyr.fontSizeMapUnits ? 1 : 0 );

  applyFont( lyr.labelTextFont );
  // Runs on_mFontSizeSpinBox_valueChanged() when the value differs; that slot works on the sample
  // font just set.
  mFontSizeSpinBox->setValue( lyr.labelTextFont.pointSizeF() );

  // The connections to these two follow below, so the filled-in values need this first call.
  updateUi();
  updateOptions();

  connect( chkBuffer, &QGroupBox::toggled, this, &SkrLabelingGui::updateUi );
  connect( chkScaleBasedVisibility, &QGroupBox::toggled, this, &SkrLabelingGui::updateUi );
  connect( chkFormattedNumbers, &QGroupBox::toggled, this, &SkrLabelingGui::updateUi );
  connect( chkLineAbove, &QCheckBox::toggled, this, &SkrLabelingGui::updateUi );
  connect( chkLineBelow, &QCheckBox::toggled, this, &SkrLabelingGui::updateUi );

  // One click can toggle two buttons, so updateOptions() may run twice; it only looks at the
  // current state, so the last run settles the page.
  for ( QRadioButton *radio : { radAroundPoint, radOverPoint, radLineParallel, radLineCurved, radLineHorizontal, radAroundCentroid,
                                radPolygonHorizontal, radPolygonFree, radPolygonPerimeter } )
    connect( radio, &QRadioButton::toggled, this, &SkrLabelingGui::updateOptions );

  connect( buttonBox->button( QDialogButtonBox::Apply ), &QAbstractButton::clicked, this, &SkrLabelingGui::apply );
}

// Without a layer the form was never set up, and saving its geometry would overwrite the stored
// one.
SkrLabelingGui::~SkrLabelingGui()
{
  if ( mLayer )
    QSettings().setValue( QStringLiteral( "/Windows/Labeling/geometry" ), saveGeometry() );
}

// Shared by filling and collecting, so both treat the same pairs. The coordinates must stand
// before alignment and rotation: showing a coordinate field that is gone empties those three
// combos through resetAlignmentRotationCombos(), and their own bindings are shown after that. In
// the other order they would be left empty and collected as unbound.
QList<QPair<QComboBox *, SkrPalLayerSettings::DataDefinedProperties>> SkrLabelingGui::dataDefinedCombos() const
{
  return
  {
    { mSizeAttributeComboBox, SkrPalLayerSettings::PropFontSize },
    { mColorAttributeComboBox, SkrPalLayerSettings::PropColor },
    { mBoldAttributeComboBox, SkrPalLayerSettings::PropBold },
    { mItalicAttributeComboBox, SkrPalLayerSettings::PropItalic },
    { mUnderlineAttributeComboBox, SkrPalLayerSettings::PropUnderline },
    { mStrikeoutAttributeComboBox, SkrPalLayerSettings::PropStrikeout },
    { mFontFamilyAttributeComboBox, SkrPalLayerSettings::PropFontFamily },
    { mBufferSizeAttributeComboBox, SkrPalLayerSettings::PropBufferSize },
    { mBufferColorAttributeComboBox, SkrPalLayerSettings::PropBufferColor },
    { mXCoordinateComboBox, SkrPalLayerSettings::PropPositionX },
    { mYCoordinateComboBox, SkrPalLayerSettings::PropPositionY },
    { mHorizontalAlignmentComboBox, SkrPalLayerSettings::PropHorizontalAlignment },
    { mVerticalAlignmentComboBox, SkrPalLayerSettings::PropVerticalAlignment },
    { mLabelDistanceComboBox, SkrPalLayerSettings::PropLabelDistance },
    { mRotationComboBox, SkrPalLayerSettings::PropRotation },
  };
}

SkrPalLayerSettings SkrLabelingGui::collectLayerSettings() const
{
  // on top of the layer's settings: what the form does not show stays
  SkrPalLayerSettings lyr;
  lyr.readFromLayer( mLayer );
  if ( !mLayer )
    return lyr;

  lyr.fieldName = cboFieldName->currentText();
  // Text that names no field of the layer is taken as an expression; empty text is neither.
  lyr.fieldIsExpression = mLayer->fieldNameIndex( lyr.fieldName ) == -1 && !lyr.fieldName.isEmpty();

  // Zero is what placements without these options store, since only the branches below that use
  // them set them.
  lyr.distance = 0;
  lyr.lineFlags = 0;
  // Buttons on hidden pages can be checked too, so each test also asks which page is shown.
  const bool pointPage = stackedPlacement->currentWidget() == pagePoint;
  const bool linePage = stackedPlacement->currentWidget() == pageLine;
  const bool polygonPage = stackedPlacement->currentWidget() == pagePolygon;
  if ( ( pointPage && radAroundPoint->isChecked() ) || ( polygonPage && radAroundCentroid->isChecked() ) )
  {
    lyr.placement = SkrPalLayerSettings::PlaceAround;
    lyr.distance = spinDistPoint->value();
    lyr.distanceMapUnits = mPointDistanceUnitComboBox->currentIndex() == 1;
  }
  else if ( ( pointPage && radOverPoint->isChecked() ) || ( polygonPage && radOverCentroid->isChecked() ) )
  {
    lyr.placement = SkrPalLayerSettings::PlaceOver;
  }
  else if ( ( linePage && radLineParallel->isChecked() ) || ( polygonPage && radPolygonPerimeter->isChecked() ) ||
            ( linePage && radLineCurved->isChecked() ) )
  {
    // Both share one branch since they use the same options; the page test keeps a checked
    // radLineCurved from affecting a polygon layer.
    const bool curved = linePage && radLineCurved->isChecked();
    lyr.placement = curved ? SkrPalLayerSettings::PlaceCurved : SkrPalLayerSettings::PlaceParallel;
    lyr.distance = spinDistLine->value();
    lyr.distanceMapUnits = mLineDistanceUnitComboBox->currentIndex() == 1;
    if ( chkLineAbove->isChecked() )
      lyr.lineFlags |= SkrPalLayerSettings::LineAbove;
    if ( chkLineBelow->isChecked() )
      lyr.lineFlags |= SkrPalLayerSettings::LineBelow;
    if ( chkLineOn->isChecked() )
      lyr.lineFlags |= SkrPalLayerSettings::LineOn;
    if ( !chkLineOrientationDependent->isChecked() )
      lyr.lineFlags |= SkrPalLayerSettings::LineMapOriented;
  }
  else if ( ( linePage && radLineHorizontal->isChecked() ) || ( polygonPage && radPolygonHorizontal->isChecked() ) )
  {
    lyr.placement = SkrPalLayerSettings::PlaceHorizontal;
  }
  else if ( radPolygonFree->isChecked() )
  {
    lyr.placement = SkrPalLayerSettings::PlaceFree;
  }

  lyr.labelTextColor = btnTextColor->color();
  lyr.labelTextFont = lblFontPreview->sampleFont();
  lyr.labelingEnabled = chkEnableLabeling->isChecked();
  lyr.priority = sliderPriority->value();
  lyr.isObstacle = !chkNoObstacle->isChecked();
  lyr.labelEveryPart = chkLabelPerFeaturePart->isChecked();
  lyr.mergeConnectedLines = chkMergeLines->isChecked();
  if ( chkScaleBasedVisibility->isChecked() )
  {
    lyr.minScale = spinScaleMin->value();
    lyr.maxScale = spinScaleMax->value();
  }
  else
  {
    lyr.minScale = 0;
    lyr.maxScale = 0;
  }
  if ( chkBuffer->isChecked() )
  {
    lyr.bufferSize = spinBufferSize->value();
    lyr.bufferColor = btnBufferColor->color();
  }
  else
  {
    // The colour is left as read from the layer, so switching the buffer off does not lose it.
    lyr.bufferSize = 0;
  }
  lyr.formattedNumbers = chkFormattedNumbers->isChecked();
  lyr.decimalPlaces = spinDecimals->value();
  lyr.showPlusSign = chkFormattedNumbers->isChecked() ? chkPlusSign->isChecked() : true;
  lyr.directionSymbol = chkAddDirectionSymbol->isChecked();
  lyr.minimumFeatureSize = mMinSizeSpinBox->value();
  lyr.fontSizeMapUnits = mFontSizeUnitComboBox->currentIndex() == 1;
  lyr.wrapCharacter = wrapCharacterEdit->text();

  // Runs on top of the layer's stored bindings, so a combo without a selection can leave its
  // binding untouched.
  for ( const auto &entry : dataDefinedCombos() )
    storeDataDefinedCombo( entry.first, entry.second, lyr );
  return lyr;
}

// Can be pressed repeatedly while the dialog stays open. The settings are written before refresh()
// so that the redraw uses them; without a canvas they are only stored.
void SkrLabelingGui::apply()
{
  const SkrPalLayerSettings settings = collectLayerSettings();
  settings.writeToLayer( mLayer );
  if ( mMapCanvas )
    mMapCanvas->refresh();
}

void SkrLabelingGui::fillFieldCombo()
{
  const SkrFieldMap &fields = mLayer->pendingFields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    cboFieldName->addItem( it.value().name() );
}

// Each combo gets an empty entry without data, meaning not bound, then one entry per provider
// field whose data is the field's key. The key can differ from the position: a field with key 3
// may stand at position 2. Without a provider only the empty entry is there, and a stored binding
// shows no selection.
void SkrLabelingGui::fillDataDefinedCombos( const SkrPalLayerSettings &lyr )
{
  const QList<QPair<QComboBox *, SkrPalLayerSettings::DataDefinedProperties>> combos = dataDefinedCombos();
  for ( const auto &entry : combos )
    entry.first->addItem( QString() );
  if ( SkrVectorDataProvider *provider = mLayer->dataProvider() )
  {
    const SkrFieldMap &fields = provider->fields();
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      for ( const auto &entry : combos )
        entry.first->addItem( it.value().name(), it.key() );
    }
  }
  for ( const auto &entry : combos )
    showDataDefinedCombo( entry.first, entry.second, lyr );
}

void SkrLabelingGui::showDataDefinedCombo( QComboBox *c, SkrPalLayerSettings::DataDefinedProperties p, const SkrPalLayerSettings &s )
{
  if ( !c )
    return;
  auto it = s.dataDefinedFields.constFind( p );
  if ( it == s.dataDefinedFields.constEnd() )
  {
    c->setCurrentIndex( 0 );
    return;
  }
  // a field the provider no longer lists shows no selection; the binding is kept on collection
  c->setCurrentIndex( c->findData( it.value() ) );
}

void SkrLabelingGui::storeDataDefinedCombo( QComboBox *c, SkrPalLayerSettings::DataDefinedProperties p, SkrPalLayerSettings &s ) const
{
  if ( !c )
    return;
  if ( c->currentIndex() < 0 )
    return; // nothing chosen: the stored binding stays as it was
  const QVariant data = c->currentData();
  if ( data.isValid() )
    s.setDataDefinedProperty( p, data.toInt() );
  else
    s.removeDataDefinedProperty( p );
}

void SkrLabelingGui::changeTextColor()
{
  const QColor color = QColorDialog::getColor( btnTextColor->color(), this );
  if ( !color.isValid() )
    return;
  btnTextColor->setColor( color );
  updatePreview();
}

void SkrLabelingGui::changeTextFont()
{
  bool ok = false;
  // On cancel getFont() returns the font passed in, so the line that sets the size box then uses
  // the sample's own size.
  const QFont font = QFontDialog::getFont( &ok, lblFontPreview->sampleFont(), nullptr );
  if ( ok )
    applyFont( font );
  mFontSizeSpinBox->setValue( font.pointSizeF() );
}

void SkrLabelingGui::changeBufferColor()
{
  const QColor color = QColorDialog::getColor( btnBufferColor->color(), this );
  if ( !color.isValid() )
    return;
  btnBufferColor->setColor( color );
  updatePreview();
}

void SkrLabelingGui::showEngineConfigDialog()
{
  SkrLabelEngineConfigDialog dlg( mLBL, this );
  dlg.exec();
}

// The expression becomes a new last entry and is selected; collectLayerSettings() later sees that
// it names no field and marks it as an expression. A cancelled dialog or an empty text changes
// nothing.
void SkrLabelingGui::showExpressionDialog()
{
  SkrExpressionBuilderDialog dlg( mLayer, cboFieldName->currentText(), this );
  dlg.setWindowTitle( tr( "Expression based label" ) );
  if ( dlg.exec() != QDialog::Accepted )
    return;
  const QString expression = dlg.expressionText();
  if ( expression.isEmpty() )
    return;
  cboFieldName->addItem( expression );
  cboFieldName->setCurrentIndex( cboFieldName->count() - 1 );
}

void SkrLabelingGui::updateUi()
{
  spinBufferSize->setEnabled( chkBuffer->isChecked() );
  btnBufferColor->setEnabled( chkBuffer->isChecked() );
  spinScaleMin->setEnabled( chkScaleBasedVisibility->isChecked() );
  spinScaleMax->setEnabled( chkScaleBasedVisibility->isChecked() );
  spinDecimals->setEnabled( chkFormattedNumbers->isChecked() );
  // Usable only with a label above or below the line; on the line alone leaves it disabled.
  offlineOptions->setEnabled( chkLineAbove->isChecked() || chkLineBelow->isChecked() );
}

void SkrLabelingGui::updatePreview()
{
  lblFontPreview->setSampleColor( btnTextColor->color() );
  if ( chkBuffer->isChecked() )
    lblFontPreview->setSampleBuffer( spinBufferSize->value(), btnBufferColor->color() );
  else
    lblFontPreview->setSampleBuffer( 0, Qt::white );
}

// Uses the same page and button tests as collectLayerSettings(); the two must change together, or
// a distance would be collected from a page the user cannot see. Over, horizontal and free
// placement get the empty page.
void SkrLabelingGui::updateOptions()
{
  const bool pointPage = stackedPlacement->currentWidget() == pagePoint;
  const bool linePage = stackedPlacement->currentWidget() == pageLine;
  const bool polygonPage = stackedPlacement->currentWidget() == pagePolygon;
  if ( ( pointPage && radAroundPoint->isChecked() ) || ( polygonPage && radAroundCentroid->isChecked() ) )
    stackedOptions->setCurrentWidget( pageOptionsPoint );
  else if ( ( linePage && radLineParallel->isChecked() ) || ( polygonPage && radPolygonPerimeter->isChecked() ) ||
            ( linePage && radLineCurved->isChecked() ) )
    stackedOptions->setCurrentWidget( pageOptionsLine );
  else
    stackedOptions->setCurrentWidget( pageOptionsEmpty );
}

// The common path for font changes: it updates the name text, the sample and the preview. It
// leaves the size box alone, so the box's slot can call it without a loop.
void SkrLabelingGui::applyFont( QFont font )
{
  const QString unit = mFontSizeUnitComboBox->currentIndex() == 1 ? tr( "map units" ) : tr( "pt" );
  SkrShownText::setText( lblFontName, QStringLiteral( "%1, %2 %3" ).arg( font.family() ).arg( font.pointSizeF() ).arg( unit ) );
  lblFontPreview->setSampleFont( font );
  updatePreview();
}

void SkrLabelingGui::on_mFontSizeSpinBox_valueChanged( double d )
{
  QFont font = lblFontPreview->sampleFont();
  // a font refuses sizes of 0 or less and keeps its size
  if ( d > 0 )
    font.setPointSizeF( d );
  lblFontPreview->setSampleFont( font );
  applyFont( font );
}

// Applies the same font again, only to renew the unit in the name text, such as from 10 pt to 10
// map units.
void SkrLabelingGui::on_mFontSizeUnitComboBox_currentIndexChanged( int index )
{
  Q_UNUSED( index )
  applyFont( lblFontPreview->sampleFont() );
}

// Alignment and rotation need both coordinates. With X chosen and Y empty nothing changes;
// choosing Y then enables them, and emptying either one resets them.
void SkrLabelingGui::on_mXCoordinateComboBox_currentIndexChanged( const QString &text )
{
  if ( text.isEmpty() )
    resetAlignmentRotationCombos();
  else if ( !mYCoordinateComboBox->currentText().isEmpty() )
    enableAlignmentRotationCombos();
}

void SkrLabelingGui::on_mYCoordinateComboBox_currentIndexChanged( const QString &text )
{
  if ( text.isEmpty() )
    resetAlignmentRotationCombos();
  else if ( !mXCoordinateComboBox->currentText().isEmpty() )
    enableAlignmentRotationCombos();
}

void SkrLabelingGui::resetAlignmentRotationCombos()
{
  for ( QComboBox *c : { mHorizontalAlignmentComboBox, mVerticalAlignmentComboBox, mRotationComboBox } )
  {
    // Picking the empty entry matters as much as disabling: collectLayerSettings() reads disabled
    // combos too, so a leftover field would stay bound. findText() gives -1 while a combo has no
    // entries yet, which selects nothing.
    c->setCurrentIndex( c->findText( QString(), Qt::MatchExactly ) );
    c->setEnabled( false );
  }
}

// Does not bring back earlier choices; after a reset the combos start from the empty entry.
void SkrLabelingGui::enableAlignmentRotationCombos()
{
  for ( QComboBox *c : { mHorizontalAlignmentComboBox, mVerticalAlignmentComboBox, mRotationComboBox } )
    c->setEnabled( true );
}
