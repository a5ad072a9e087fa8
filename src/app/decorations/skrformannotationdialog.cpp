/*
 * Edits a form annotation through the path of its designer file and an embedded widget for the
 * other settings. The path reaches the item and its layer only in applySettingsToItem(), run when
 * the button box is accepted, while deleteItem() acts at once.
 */
#include "skrformannotationdialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QPushButton>

#include "skrannotationwidget.h"
#include "skrformannotationitem.h"
#include "skrvectorlayer.h"

SkrFormAnnotationDialog::SkrFormAnnotationDialog( SkrFormAnnotationItem *item, QWidget *parent, Qt::WindowFlags f )
  : QDialog( parent, f )
  , mItem( item )
{
  setupUi( this );

  mEmbeddedWidget = new SkrAnnotationWidget( mItem );
  mEmbeddedWidget->show();
  mStackedWidget->addWidget( mEmbeddedWidget );
  // addWidget() does not switch away from a page already there, so the new one has to be made
  // current.
  mStackedWidget->setCurrentWidget( mEmbeddedWidget );

  if ( mItem )
    mFileLineEdit->setText( mItem->designerForm() );

  connect( mButtonBox, &QDialogButtonBox::accepted, this, &SkrFormAnnotationDialog::applySettingsToItem );

  QPushButton *deleteButton = new QPushButton( tr( "Delete" ) );
  deleteButton->setObjectName( QStringLiteral( "mDeleteButton" ) );
  connect( deleteButton, &QPushButton::clicked, this, &SkrFormAnnotationDialog::deleteItem );
  mButtonBox->addButton( deleteButton, QDialogButtonBox::RejectRole );
}

SkrFormAnnotationDialog::~SkrFormAnnotationDialog() = default;

void SkrFormAnnotationDialog::applySettingsToItem()
{
  mEmbeddedWidget->applyToItem();
  if ( !mItem )
    return;
  const QString form = mFileLineEdit->text();
  mItem->setDesignerForm( form );
  // The form is stored on the layer too, so the item and its layer name the same file.
  if ( SkrVectorLayer *layer = mItem->vectorLayer() )
    layer->setAnnotationForm( form );
  mItem->update();
}

void SkrFormAnnotationDialog::on_mBrowseToolButton_clicked()
{
  QString directory;
  const QFileInfo current( mFileLineEdit->text() );
  if ( !mFileLineEdit->text().isEmpty() && current.exists() )
    directory = current.absolutePath();
  const QString path = QFileDialog::getOpenFileName( nullptr, tr( "Qt designer file" ), directory, QStringLiteral( "*.ui" ) );
  // a cancelled choice keeps the form there was
  if ( !path.isEmpty() )
    mFileLineEdit->setText( path );
}

void SkrFormAnnotationDialog::deleteItem()
{
  if ( !mItem )
    return;
  // removeItem() passes ownership of the item to the caller, which makes the delete below this
  // dialog's task.
  if ( mItem->scene() )
    mItem->scene()->removeItem( mItem );
  delete mItem;
  // item() then reports null, and another click on Delete stops at the check above.
  mItem = nullptr;
}
