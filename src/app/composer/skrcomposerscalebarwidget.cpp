/*
 * Keeps a form of controls and one scale bar in step in both directions. setGuiElements copies the
 * scale bar into the controls whenever it reports itemChanged, with their signals blocked so that
 * the copy does not come back as an edit. The slots named on_..., connected by name in setupUi, go
 * the other way: they open a command, set one property and close the command. The scale bar is
 * held by a QPointer, which turns null when it is deleted, so each slot checks it first. The map
 * list is handled apart, made afresh in the constructor and on each show.
 */
#include "skrcomposerscalebarwidget.h"

#include "skrcomposeritemwidget.h"
#include "skrcomposermap.h"
#include "skrcomposerscalebar.h"
#include "skrcomposition.h"

#include <QColorDialog>
#include <QFontDialog>

SkrComposerScaleBarWidget::SkrComposerScaleBarWidget( SkrComposerScaleBar *scaleBar )
  : QWidget( nullptr )
  , mComposerScaleBar( scaleBar )
{
  setupUi( this );
  // A null scale bar is allowed for: nothing is connected, and the slots return at once.
  if ( scaleBar )
    connect( scaleBar, &SkrComposerItem::itemChanged, this, &SkrComposerScaleBarWidget::setGuiElements );
  toolBox->addItem( new SkrComposerItemWidget( this, scaleBar ), tr( "General options" ) );

  // The first entry put into an empty combo box becomes current and sends currentIndexChanged.
  // Unblocked, that would open a command and set the style to "Single Box" before the scale bar's
  // own style has been read.
  blockControlSignals( true );
  // An entry's position is its meaning: here it must match styleNames(), and for the alignments
  // below the values of SkrComposerScaleBar::Alignment. Only the shown text is translated.
  mStyleComboBox->insertItem( 0, tr( "Single Box" ) );
  mStyleComboBox->insertItem( 1, tr( "Double Box" ) );
  mStyleComboBox->insertItem( 2, tr( "Line Ticks Middle" ) );
  mStyleComboBox->insertItem( 3, tr( "Line Ticks Down" ) );
  mStyleComboBox->insertItem( 4, tr( "Line Ticks Up" ) );
  mStyleComboBox->insertItem( 5, tr( "Numeric" ) );
  mAlignmentComboBox->insertItem( 0, tr( "Left" ) );
  mAlignmentComboBox->insertItem( 1, tr( "Middle" ) );
  mAlignmentComboBox->insertItem( 2, tr( "Right" ) );
  blockControlSignals( false );

  // The maps come first, because setGuiElements looks for the scale bar's map among the entries
  // already listed.
  refreshMapComboBox();
  setGuiElements();
}

SkrComposerScaleBarWidget::~SkrComposerScaleBarWidget() = default;

QStringList SkrComposerScaleBarWidget::styleNames()
{
  // These stay untranslated because they are compared with style() and handed to setStyle().
  // Reordering them without the entries of the constructor would make the list show one style and
  // set another.
  return { QStringLiteral( "Single Box" ), QStringLiteral( "Double Box" ), QStringLiteral( "Line Ticks Middle" ),
           QStringLiteral( "Line Ticks Down" ), QStringLiteral( "Line Ticks Up" ), QStringLiteral( "Numeric" ) };
}

void SkrComposerScaleBarWidget::blockControlSignals( bool block )
{
  // Holds the controls that setGuiElements writes to. One that is set there but missing here would
  // send its new value back as if the user had typed it. The colour and font buttons are left out
  // because they show no value.
  const QList<QObject *> controls
  {
    mSegmentSizeSpinBox, mMapUnitsPerBarUnitSpinBox, mSegmentsLeftSpinBox, mNumberOfSegmentsSpinBox, mStyleComboBox, mMapComboBox,
    mAlignmentComboBox, mUnitLabelLineEdit, mHeightSpinBox, mLineWidthSpinBox, mLabelBarSpaceSpinBox, mBoxSizeSpinBox
  };
  // blockSignals does not count its calls: a single call with false ends the blocking, however
  // many calls with true came before.
  for ( QObject *control : controls )
    control->blockSignals( block );
}

void SkrComposerScaleBarWidget::setGuiElements()
{
  // Returns before anything is blocked, so the controls are not left silent.
  if ( !mComposerScaleBar )
    return;
  blockControlSignals( true );
  mNumberOfSegmentsSpinBox->setValue( mComposerScaleBar->numSegments() );
  mSegmentsLeftSpinBox->setValue( mComposerScaleBar->numSegmentsLeft() );
  mSegmentSizeSpinBox->setValue( mComposerScaleBar->numUnitsPerSegment() );
  mLineWidthSpinBox->setValue( mComposerScaleBar->pen().widthF() );
  // The spin box takes whole numbers, so a height of 5.7 shows as 5. The scale bar keeps its 5.7,
  // since the blocked spin box does not report the cut value.
  mHeightSpinBox->setValue( static_cast<int>( mComposerScaleBar->height() ) );
  mMapUnitsPerBarUnitSpinBox->setValue( mComposerScaleBar->numMapUnitsPerScaleBarUnit() );
  mLabelBarSpaceSpinBox->setValue( mComposerScaleBar->labelBarSpace() );
  mBoxSizeSpinBox->setValue( mComposerScaleBar->boxContentSpace() );
  mUnitLabelLineEdit->setText( mComposerScaleBar->unitLabeling() );

  if ( const SkrComposerMap *map = mComposerScaleBar->composerMap() )
  {
    // A map that is not in the list yet leaves the current entry as it is; the next
    // refreshMapComboBox picks it up.
    const int index = mMapComboBox->findData( map->id() );
    if ( index >= 0 )
      mMapComboBox->setCurrentIndex( index );
  }

  // The style goes by position: "Double Box" is found at 1 and selects the second entry in
  // whatever language it is shown. A name that is not in styleNames() gives -1, which leaves no
  // entry current.
  mStyleComboBox->setCurrentIndex( styleNames().indexOf( mComposerScaleBar->style() ) );
  mAlignmentComboBox->setCurrentIndex( static_cast<int>( mComposerScaleBar->alignment() ) );
  blockControlSignals( false );
}

void SkrComposerScaleBarWidget::refreshMapComboBox()
{
  mMapComboBox->blockSignals( true );
  // Read before clear(), which would lose it; it is used below only when the scale bar has no map.
  const QVariant current = mMapComboBox->currentData();
  mMapComboBox->clear();
  if ( mComposerScaleBar && mComposerScaleBar->composition() )
  {
    const QList<const SkrComposerMap *> maps = mComposerScaleBar->composition()->composerMapItems();
    for ( const SkrComposerMap *map : maps )
      mMapComboBox->addItem( tr( "Map %1" ).arg( map->id() ), map->id() );
  }
  // the scale bar's own map is current; listing the maps changes nothing
  int index = -1;
  // The scale bar's map wins over the earlier choice. If neither applies, or the number is no
  // longer listed, the index stays -1 and no map appears chosen.
  if ( mComposerScaleBar && mComposerScaleBar->composerMap() )
    index = mMapComboBox->findData( mComposerScaleBar->composerMap()->id() );
  else if ( current.isValid() )
    index = mMapComboBox->findData( current );
  mMapComboBox->setCurrentIndex( index );
  mMapComboBox->blockSignals( false );
}

void SkrComposerScaleBarWidget::showEvent( QShowEvent *event )
{
  // Maps can come and go while the panel is hidden, so the list is made again each time it is
  // shown.
  refreshMapComboBox();
  QWidget::showEvent( event );
}

void SkrComposerScaleBarWidget::on_mMapComboBox_activated( int index )
{
  // activated is sent only for a choice by the user, so filling the list or selecting an entry
  // from code does not get here.
  if ( !mComposerScaleBar || !mComposerScaleBar->composition() || index < 0 )
    return;
  bool ok = false;
  const int id = mMapComboBox->itemData( index ).toInt( &ok );
  if ( !ok )
    return;
  // The entry holds only the map's number, and the map is looked up at the moment of use. If it
  // has gone since the list was made, the slot returns before a command is opened.
  const SkrComposerMap *map = mComposerScaleBar->composition()->getComposerMapById( id );
  if ( !map )
    return;
  mComposerScaleBar->beginCommand( tr( "Scalebar map changed" ) );
  mComposerScaleBar->setComposerMap( map );
  mComposerScaleBar->update();
  mComposerScaleBar->endCommand();
}

void SkrComposerScaleBarWidget::on_mHeightSpinBox_valueChanged( int i )
{
  if ( !mComposerScaleBar )
    return;
  // The fields that change in small steps, the spin boxes and the unit text, each pass a merge id
  // of their own. One-off choices such as map, colour, font, style and alignment pass none.
  mComposerScaleBar->beginCommand( tr( "Scalebar height changed" ), SkrComposerMergeCommand::ScaleBarHeight );
  mComposerScaleBar->setHeight( i );
  mComposerScaleBar->update();
  mComposerScaleBar->endCommand();
}

void SkrComposerScaleBarWidget::on_mLineWidthSpinBox_valueChanged( double d )
{
  if ( !mComposerScaleBar )
    return;
  mComposerScaleBar->beginCommand( tr( "Scalebar line width" ), SkrComposerMergeCommand::ScaleBarLineWidth );
  // only the width changes: the pen keeps its colour and style
  QPen newPen = mComposerScaleBar->pen();
  // Works on a copy of the pen; the scale bar changes only through setPen, inside the command.
  newPen.setWidthF( d );
  mComposerScaleBar->setPen( newPen );
  mComposerScaleBar->update();
  mComposerScaleBar->endCommand();
}

void SkrComposerScaleBarWidget::on_mSegmentSizeSpinBox_valueChanged( double d )
{
  if ( !mComposerScaleBar )
    return;
  mComposerScaleBar->beginCommand( tr( "Scalebar segment size" ), SkrComposerMergeCommand::ScaleBarSegmentSize );
  mComposerScaleBar->setNumUnitsPerSegment( d );
  mComposerScaleBar->update();
  mComposerScaleBar->endCommand();
}

void SkrComposerScaleBarWidget::on_mSegmentsLeftSpinBox_valueChanged( int i )
{
  if ( !mComposerScaleBar )
    return;
  mComposerScaleBar->beginCommand( tr( "Scalebar segments left" ), SkrComposerMergeCommand::ScaleBarSegmentsLeft );
  mComposerScaleBar->setNumSegmentsLeft( i );
  mComposerScaleBar->update();
  mComposerScaleBar->endCommand();
}

void SkrComposerScaleBarWidget::on_mNumberOfSegmentsSpinBox_valueChanged( int i )
{
  if ( !mComposerScaleBar )
    return;
  mComposerScaleBar->beginCommand( tr( "Scalebar n segments" ), SkrComposerMergeCommand::ScaleBarNSegments );
  mComposerScaleBar->setNumSegments( i );
  mComposerScaleBar->update();
  mComposerScaleBar->endCommand();
}

void SkrComposerScaleBarWidget::on_mUnitLabelLineEdit_textChanged( const QString &text )
{
  if ( !mComposerScaleBar )
    return;
  // Runs for each change of the text, so typing "km" comes through here twice, both times with the
  // same merge id.
  mComposerScaleBar->beginCommand( tr( "Scalebar unit text" ), SkrComposerMergeCommand::ScaleBarUnitText );
  mComposerScaleBar->setUnitLabeling( text );
  mComposerScaleBar->update();
  mComposerScaleBar->endCommand();
}

void SkrComposerScaleBarWidget::on_mMapUnitsPerBarUnitSpinBox_valueChanged( double d )
{
  if ( !mComposerScaleBar )
    return;
  mComposerScaleBar->beginCommand( tr( "Scalebar map units per segment" ), SkrComposerMergeCommand::ScaleBarMapUnitsSegment );
  mComposerScaleBar->setNumMapUnitsPerScaleBarUnit( d );
  mComposerScaleBar->update();
  mComposerScaleBar->endCommand();
}

void SkrComposerScaleBarWidget::on_mColorPushButton_clicked()
{
  if ( !mComposerScaleBar )
    return;
  const QColor newColor = QColorDialog::getColor( mComposerScaleBar->brush().color(), nullptr );
  // A cancelled dialog returns an invalid colour; leaving here keeps an empty command from being
  // opened.
  if ( !newColor.isValid() )
    return;
  mComposerScaleBar->beginCommand( tr( "Scalebar color changed" ) );
  // A brush made from a colour alone has a solid pattern, so unlike the pen's width above, this
  // replaces the whole brush.
  QBrush newBrush( newColor );
  mComposerScaleBar->setBrush( newBrush );
  mComposerScaleBar->update();
  mComposerScaleBar->endCommand();
}

void SkrComposerScaleBarWidget::on_mFontButton_clicked()
{
  if ( !mComposerScaleBar )
    return;
  bool ok = false;
  const QFont newFont = QFontDialog::getFont( &ok, mComposerScaleBar->font(), nullptr );
  // On cancel getFont returns the font it was given, so only ok tells a choice from a cancel.
  if ( ok )
  {
    mComposerScaleBar->beginCommand( tr( "Scalebar font changed" ) );
    mComposerScaleBar->setFont( newFont );
    mComposerScaleBar->endCommand();
  }
  mComposerScaleBar->update();
}

void SkrComposerScaleBarWidget::on_mStyleComboBox_currentIndexChanged( int index )
{
  if ( !mComposerScaleBar )
    return;
  mComposerScaleBar->beginCommand( tr( "Scalebar style changed" ) );
  // Takes the name by position rather than from the translated entry: index 3 gives "Line Ticks
  // Down".
  mComposerScaleBar->setStyle( styleNames().value( index ) );
  mComposerScaleBar->update();
  mComposerScaleBar->endCommand();
}

void SkrComposerScaleBarWidget::on_mLabelBarSpaceSpinBox_valueChanged( double d )
{
  if ( !mComposerScaleBar )
    return;
  mComposerScaleBar->beginCommand( tr( "Scalebar label bar space" ), SkrComposerMergeCommand::ScaleBarLabelBarSize );
  mComposerScaleBar->setLabelBarSpace( d );
  mComposerScaleBar->update();
  mComposerScaleBar->endCommand();
}

void SkrComposerScaleBarWidget::on_mBoxSizeSpinBox_valueChanged( double d )
{
  if ( !mComposerScaleBar )
    return;
  mComposerScaleBar->beginCommand( tr( "Scalebar box content space" ), SkrComposerMergeCommand::ScaleBarBoxContentSpace );
  mComposerScaleBar->setBoxContentSpace( d );
  mComposerScaleBar->update();
  mComposerScaleBar->endCommand();
}

void SkrComposerScaleBarWidget::on_mAlignmentComboBox_currentIndexChanged( int index )
{
  // An index of -1 means no entry is current and is no alignment, so it must not reach the cast
  // below.
  if ( !mComposerScaleBar || index < 0 )
    return;
  mComposerScaleBar->beginCommand( tr( "Scalebar alignment" ) );
  mComposerScaleBar->setAlignment( static_cast<SkrComposerScaleBar::Alignment>( index ) );
  mComposerScaleBar->endCommand();
}
