/*
 * Wraps a projection selector in a dialog with a message above the choice and hands the selection
 * on to the caller. An id of 0 counts as no selection: it disables the OK button and makes
 * accept() do nothing, so the dialog cannot be accepted without a system.
 */
#include "skrgenericprojectionselector.h"

#include "skrprojectionselector.h"
#include "skrrichtext.h"

#include <QPushButton>

SkrGenericProjectionSelector::SkrGenericProjectionSelector( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  setupUi( this );
  textEdit->setOpenExternalLinks( false );
  textEdit->setSearchPaths( QStringList() );
  setMessage();

  connect( buttonBox, &QDialogButtonBox::accepted, this, &SkrGenericProjectionSelector::accept );
  connect( projectionSelector, &SkrProjectionSelector::sridSelected, this, &SkrGenericProjectionSelector::updateOkButton );
  // Activating an entry accepts the dialog without passing through the OK button, which is why
  // accept() checks the selection itself.
  connect( projectionSelector, &SkrProjectionSelector::crsActivated, this, &SkrGenericProjectionSelector::accept );
  // Sets the button's first state, before any selection signal has arrived.
  updateOkButton();
}

SkrGenericProjectionSelector::~SkrGenericProjectionSelector() = default;

void SkrGenericProjectionSelector::setMessage( QString message )
{
  // An empty message brings up the default heading and hint. The parameter is taken by value so it
  // can be replaced here.
  if ( message.isEmpty() )
  {
    message = QStringLiteral( "<h3>%1</h3><p>%2</p>" )
              .arg( tr( "Select a coordinate reference system" ),
                    tr( "Choose the system from the list below, or find it by its name, its authority id "
                        "(for example EPSG:4326) or its id." ) );
  }
  // the program's own rich text: no picture but the program's
  SkrRichText::setHtml( *textEdit->document(), message, SkrPicturePlace::resourcesOnly() );
}

long SkrGenericProjectionSelector::selectedCrsId() const
{
  return projectionSelector->selectedCrsId();
}

QString SkrGenericProjectionSelector::selectedAuthId() const
{
  return projectionSelector->selectedAuthId();
}

QString SkrGenericProjectionSelector::selectedProj4String() const
{
  return projectionSelector->selectedProj4String();
}

void SkrGenericProjectionSelector::setSelectedCrsId( long crsId )
{
  projectionSelector->setSelectedCrsId( crsId );
  // Refreshed here as well, so the button is right even if the selector does not signal a
  // selection made by code.
  updateOkButton();
}

void SkrGenericProjectionSelector::setSelectedAuthId( const QString &authId )
{
  projectionSelector->setSelectedAuthId( authId );
  updateOkButton();
}

void SkrGenericProjectionSelector::setOgcWmsCrsFilter( const QSet<QString> &crsFilter )
{
  projectionSelector->setOgcWmsCrsFilter( crsFilter );
  updateOkButton();
}

void SkrGenericProjectionSelector::updateOkButton()
{
  // button() returns null when the box has no OK button.
  if ( QPushButton *ok = buttonBox->button( QDialogButtonBox::Ok ) )
    ok->setEnabled( projectionSelector->selectedCrsId() != 0 );
}

void SkrGenericProjectionSelector::accept()
{
  // nothing chosen: the dialog stays open
  if ( projectionSelector->selectedCrsId() == 0 )
    return;
  // Reached only with a selection that is being accepted; cancelling skips it.
  projectionSelector->pushProjectionToFront();
  QDialog::accept();
}
