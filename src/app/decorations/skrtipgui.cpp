/*
 * Shows one tip at a time as HTML and remembers only its position. Each step to another tip makes
 * a new SkrTipFactory and asks it for the new position, which works because every factory holds
 * the same tips in the same order.
 */
#include "skrtipgui.h"

#include <QPushButton>
#include <QSettings>

#include "skrapplication.h"
#include "skrtipfactory.h"

SkrTipGui::SkrTipGui()
  : QDialog( nullptr )
{
  setupUi( this );

  SkrTipFactory factory;
  const SkrTip tip = factory.tip();
  // A random tip does not carry its position, so it is looked up for Previous and Next to start
  // from.
  mTipPosition = factory.position( tip );
  showTip( tip );

  QPushButton *previous = new QPushButton( tr( "&Previous" ) );
  previous->setObjectName( QStringLiteral( "mPreviousButton" ) );
  connect( previous, &QPushButton::clicked, this, &SkrTipGui::prevClicked );
  buttonBox->addButton( previous, QDialogButtonBox::ActionRole );

  QPushButton *next = new QPushButton( tr( "&Next" ) );
  next->setObjectName( QStringLiteral( "mNextButton" ) );
  connect( next, &QPushButton::clicked, this, &SkrTipGui::nextClicked );
  buttonBox->addButton( next, QDialogButtonBox::ActionRole );
}

SkrTipGui::~SkrTipGui() = default;

void SkrTipGui::showTip( const SkrTip &tip )
{
  const QString content = QStringLiteral( "<img src='" ) + SkrApplication::iconsPath() + QStringLiteral( "skerry-icon-60x60.png" )
                          + QStringLiteral( "' style='float:left;'>" ) + QStringLiteral( "<h2>" ) + tip.title
                          + QStringLiteral( "</h2><br clear='all'/>" ) + tip.content;
  txtTip->setHtml( content );
}

QString SkrTipGui::tipHtml() const
{
  // This is the document as Qt writes it out again, not the string given to setHtml().
  return txtTip->toHtml();
}

void SkrTipGui::nextClicked()
{
  ++mTipPosition;
  SkrTipFactory factory;
  // With 17 tips, Next on position 16 reaches 17 and goes round to 0.
  if ( mTipPosition >= factory.count() )
    mTipPosition = 0;
  showTip( factory.tip( mTipPosition ) );
}

void SkrTipGui::prevClicked()
{
  --mTipPosition;
  SkrTipFactory factory;
  if ( mTipPosition < 0 )
    mTipPosition = factory.count() - 1;
  showTip( factory.tip( mTipPosition ) );
}

void SkrTipGui::on_cbxDisableTips_toggled( bool flag )
{
  QSettings settings;
  // The box says "disable" and the setting says "show", hence the negation.
  settings.setValue( QStringLiteral( "/skerry/showTips" ), !flag );
  hide();
}
