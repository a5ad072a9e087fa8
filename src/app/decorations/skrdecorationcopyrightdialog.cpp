#include "skrdecorationcopyrightdialog.h"

#include <QColorDialog>
#include <QSettings>
#include <QTextCursor>

#include "skrcontexthelp.h"
#include "skrdecorationcopyright.h"

SkrDecorationCopyrightDialog::SkrDecorationCopyrightDialog( SkrDecorationCopyright &deco, QWidget *parent )
  : QDialog( parent )
  , mDeco( deco )
{
  setupUi( this );

  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/DecorationCopyright/geometry" ) ).toByteArray() );

  // the label is always drawn horizontally
  textLabel15->hide();
  cboOrientation->hide();

  cboxEnabled->setChecked( mDeco.enabled() );
  // shown as typed: markup and entities are edited as text
  txtCopyrightText->setPlainText( mDeco.label() );
  cboPlacement->clear();
  cboPlacement->addItems( mDeco.placementNames() );
  // The combo index doubles as the corner code, so the names must stay in code order.
  cboPlacement->setCurrentIndex( mDeco.placement() );
  pbnColorChooser->setColor( mDeco.color() );
  colorText( mDeco.color() );
}

SkrDecorationCopyrightDialog::~SkrDecorationCopyrightDialog()
{
  // Done in the destructor, so the geometry is remembered after OK and Cancel alike.
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/DecorationCopyright/geometry" ), saveGeometry() );
}

void SkrDecorationCopyrightDialog::colorText( const QColor &color )
{
  const QTextCursor cursor = txtCopyrightText->textCursor();
  // setTextColor() acts on the selection, hence the temporary select-all; putting the saved cursor
  // back also restores the user's own selection.
  txtCopyrightText->selectAll();
  txtCopyrightText->setTextColor( color );
  txtCopyrightText->setTextCursor( cursor );
}

void SkrDecorationCopyrightDialog::on_buttonBox_accepted()
{
  mDeco.setFont( txtCopyrightText->currentFont() );
  mDeco.setLabel( txtCopyrightText->toPlainText() );
  mDeco.setColor( pbnColorChooser->color() );
  // An index of -1 means no corner is selected; the decoration then keeps its current one.
  if ( cboPlacement->currentIndex() >= 0 )
    mDeco.setPlacement( cboPlacement->currentIndex() );
  mDeco.setEnabled( cboxEnabled->isChecked() );
  accept();
}

void SkrDecorationCopyrightDialog::on_buttonBox_rejected()
{
  reject();
}

void SkrDecorationCopyrightDialog::on_buttonBox_helpRequested()
{
  SkrContextHelp::run( metaObject()->className() );
}

void SkrDecorationCopyrightDialog::on_pbnColorChooser_clicked()
{
  const QColor color = QColorDialog::getColor( Qt::white, nullptr );
  if ( !color.isValid() )
    return;
  pbnColorChooser->setColor( color );
  colorText( color );
}
