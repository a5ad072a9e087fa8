/*
 * Edits a text annotation in a dialog, keeping changes in the dialog's own document and widgets
 * until they are accepted. Format controls and text cursor follow each other: a changed control
 * formats the text, and a moved cursor updates the controls with their signals blocked, which
 * keeps the two directions from triggering each other. Accepting passes everything to the item,
 * while deleting destroys the item and clears the pointer that the other slots check.
 */
#include "skrtextannotationdialog.h"

#include <QColorDialog>
#include <QFont>
#include <QGraphicsScene>
#include <QPushButton>
#include <QTextDocument>

#include "skrannotationwidget.h"
#include "skrtextannotationitem.h"

SkrTextAnnotationDialog::SkrTextAnnotationDialog( SkrTextAnnotationItem *item, QWidget *parent, Qt::WindowFlags f )
  : QDialog( parent, f )
  , mItem( item )
{
  setupUi( this );

  mEmbeddedWidget = new SkrAnnotationWidget( mItem );
  mEmbeddedWidget->show();
  mStackedWidget->addWidget( mEmbeddedWidget );
  mStackedWidget->setCurrentWidget( mEmbeddedWidget );

  if ( mItem )
  {
    // all editing happens on this copy: the item keeps its text until OK
    mTextDocument.reset( mItem->document() );
    mTextEdit->setDocument( mTextDocument.get() );
    mBackgroundColorButton->setColor( mItem->frameBackgroundColor() );
  }
  // Called before the connections below, so the controls start with the format at the cursor.
  setCurrentFontPropertiesToGui();

  connect( mButtonBox, &QDialogButtonBox::accepted, this, &SkrTextAnnotationDialog::applyTextToItem );
  connect( mFontComboBox, &QFontComboBox::currentFontChanged, this, &SkrTextAnnotationDialog::changeCurrentFormat );
  connect( mFontSizeSpinBox, qOverload<int>( &QSpinBox::valueChanged ), this, &SkrTextAnnotationDialog::changeCurrentFormat );
  connect( mBoldPushButton, &QPushButton::toggled, this, &SkrTextAnnotationDialog::changeCurrentFormat );
  connect( mItalicsPushButton, &QPushButton::toggled, this, &SkrTextAnnotationDialog::changeCurrentFormat );
  connect( mTextEdit, &QTextEdit::cursorPositionChanged, this, &SkrTextAnnotationDialog::setCurrentFontPropertiesToGui );

  QPushButton *deleteButton = new QPushButton( tr( "Delete" ) );
  deleteButton->setObjectName( QStringLiteral( "mDeleteButton" ) );
  connect( deleteButton, &QPushButton::clicked, this, &SkrTextAnnotationDialog::deleteItem );
  // The reject role closes the dialog through rejected(), so applyTextToItem() does not run after
  // a deletion.
  mButtonBox->addButton( deleteButton, QDialogButtonBox::RejectRole );
}

// The document is a member and is destroyed before the child widgets, so without this swap the
// editor would outlive the document it shows.
SkrTextAnnotationDialog::~SkrTextAnnotationDialog()
{
  // the editor lets go of the document before it is deleted
  mTextEdit->setDocument( new QTextDocument( mTextEdit ) );
}

void SkrTextAnnotationDialog::applyTextToItem()
{
  if ( !mItem || !mTextDocument )
    return;
  mEmbeddedWidget->applyToItem();
  mItem->setFrameBackgroundColor( mBackgroundColorButton->color() );
  mItem->setDocument( mTextDocument.get() );
  mItem->update();
}

// Applies all the properties together, whichever control changed. The controls must therefore
// already show the cursor's format; otherwise toggling bold would also change the family or size.
void SkrTextAnnotationDialog::changeCurrentFormat()
{
  QFont font;
  font.setFamily( mFontComboBox->currentFont().family() );
  font.setBold( mBoldPushButton->isChecked() );
  font.setItalic( mItalicsPushButton->isChecked() );
  // a size of 0 is no size: the font keeps its default
  if ( mFontSizeSpinBox->value() > 0 )
    font.setPointSize( mFontSizeSpinBox->value() );
  mTextEdit->setCurrentFont( font );
  mTextEdit->setTextColor( mFontColorButton->color() );
}

void SkrTextAnnotationDialog::on_mFontColorButton_clicked()
{
  const QColor color = QColorDialog::getColor( mFontColorButton->color(), nullptr, tr( "Select font color" ), QColorDialog::ShowAlphaChannel );
  // Cancelling the colour dialog returns an invalid colour.
  if ( !color.isValid() )
    return;
  // The button has to take the colour first, because changeCurrentFormat() reads it from there.
  mFontColorButton->setColor( color );
  changeCurrentFormat();
}

void SkrTextAnnotationDialog::setCurrentFontPropertiesToGui()
{
  // Unblocked, the first setter would call changeCurrentFormat() while the other controls still
  // show the previous format, and the text would take that mixture.
  setFormatWidgetSignalsBlocked( true );
  const QFont font = mTextEdit->currentFont();
  mFontComboBox->setCurrentFont( font );
  mFontSizeSpinBox->setValue( font.pointSize() );
  mBoldPushButton->setChecked( font.bold() );
  mItalicsPushButton->setChecked( font.italic() );
  mFontColorButton->setColor( mTextEdit->textColor() );
  setFormatWidgetSignalsBlocked( false );
}

void SkrTextAnnotationDialog::deleteItem()
{
  if ( !mItem )
    return;
  // removeItem() hands ownership of the item back to the caller, so deleting it is up to this
  // method.
  if ( mItem->scene() )
    mItem->scene()->removeItem( mItem );
  delete mItem;
  mItem = nullptr;
}

void SkrTextAnnotationDialog::on_mBackgroundColorButton_clicked()
{
  if ( !mItem )
    return;
  const QColor color = QColorDialog::getColor( mBackgroundColorButton->color(), nullptr, tr( "Select background color" ), QColorDialog::ShowAlphaChannel );
  // the item takes it with the text, when the dialog is accepted
  if ( color.isValid() )
    mBackgroundColorButton->setColor( color );
}

void SkrTextAnnotationDialog::setFormatWidgetSignalsBlocked( bool block )
{
  mFontComboBox->blockSignals( block );
  mFontSizeSpinBox->blockSignals( block );
  mBoldPushButton->blockSignals( block );
  mItalicsPushButton->blockSignals( block );
  mFontColorButton->blockSignals( block );
}
