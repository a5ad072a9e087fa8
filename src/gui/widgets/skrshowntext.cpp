/*
 * Puts text from outside into Qt widgets so that it shows literally, while markup the program
 * wrote itself still renders. The static message functions choose plain or rich text by the type
 * of their text argument and pass it to run(), which builds the box, picks its default button and
 * waits for the answer; messageBox() hands back a box not yet run. The label and progress helpers
 * fix the text format before the text arrives. Item tips go through an event filter that lives as
 * a child of the view and formats them with toolTip().
 */
#include "skrshowntext.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextDocument>
#include <QToolTip>

namespace
{
  /**
   * Shows the tool tips of a view's items as plain text: it answers the view's tool-tip
   * events before the view (whose delegate would show the model's text as the toolkit
   * reads it).
   */
  class PlainItemToolTips : public QObject
  {
    public:
      // Doubles as the marker by which showItemToolTipsAsPlainText() finds a filter already on the
      // view.
      static QString name() { return QStringLiteral( "skrPlainItemToolTips" ); }

      // The view is also the parent, so the filter is deleted with it and needs no other owner.
      explicit PlainItemToolTips( QAbstractItemView *view )
        : QObject( view )
        , mView( view )
      {
        setObjectName( name() );
      }

    protected:
      bool eventFilter( QObject *watched, QEvent *event ) override
      {
        // Tool-tip events reach the viewport, and indexAt() below takes viewport coordinates;
        // everything else goes on to the view untouched.
        if ( event->type() != QEvent::ToolTip || watched != mView->viewport() )
          return false;
        QHelpEvent *help = static_cast<QHelpEvent *>( event );
        const QModelIndex index = mView->indexAt( help->pos() );
        const QString text = index.isValid() ? index.data( Qt::ToolTipRole ).toString() : QString();
        // An item without a tip, or a spot without an item, must hide the tip still standing from
        // the item before.
        if ( text.isEmpty() )
          QToolTip::hideText();
        else
          QToolTip::showText( help->globalPos(), SkrShownText::toolTip( text ), mView->viewport(), mView->visualRect( index ) );
        // Also when there was no text, so the delegate never gets to show a tip of its own.
        return true;
      }

    private:
      QAbstractItemView *mView = nullptr;
  };
}

QString SkrShownText::escaped( const QString &outside )
{
  // Escape first, then put in the breaks: the other way round the <br> would be escaped too.
  // "a<b", a line break and "c" become "a&lt;b<br>c".
  QString html = outside.toHtmlEscaped();
  html.replace( QLatin1Char( '\n' ), QLatin1String( "<br>" ) );
  return html;
}

QMessageBox::StandardButton SkrShownText::run( QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
    Qt::TextFormat format, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton )
{
  // as the toolkit's own static functions do, with the text's format set; a default button
  // not among the buttons is one of them (as the toolkit's older form of the call had it)
  if ( defaultButton != QMessageBox::NoButton )
    buttons |= defaultButton;
  // Made without buttons, so that the loop below can look at each one as it is added and choose
  // the default.
  QMessageBox box( icon, title, text, QMessageBox::NoButton, parent );
  box.setTextFormat( format );
  QDialogButtonBox *buttonBox = box.findChild<QDialogButtonBox *>();
  Q_ASSERT( buttonBox );
  // The mask walks the button flags bit by bit. For Yes | No it adds Yes, then No; with no default
  // given neither becomes the default here, because Yes has YesRole and not AcceptRole.
  uint mask = QMessageBox::FirstButton;
  while ( mask <= QMessageBox::LastButton )
  {
    const uint button = buttons & mask;
    mask <<= 1;
    if ( !button )
      continue;
    QPushButton *pushButton = box.addButton( static_cast<QMessageBox::StandardButton>( button ) );
    // a button the style leaves out is no button of the box
    if ( box.defaultButton() )
      continue;
    if ( ( defaultButton == QMessageBox::NoButton && buttonBox->buttonRole( pushButton ) == QDialogButtonBox::AcceptRole )
         || ( defaultButton != QMessageBox::NoButton && button == static_cast<uint>( defaultButton ) ) )
      box.setDefaultButton( pushButton );
  }
  // A box closed with no result counts as cancelled, whether or not it had a Cancel button.
  if ( box.exec() == -1 )
    return QMessageBox::Cancel;
  return box.standardButton( box.clickedButton() );
}

QMessageBox::StandardButton SkrShownText::information( QWidget *parent, const QString &title, const QString &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton )
{
  return run( QMessageBox::Information, parent, title, text, Qt::PlainText, buttons, defaultButton );
}

// Html can only be made from a QString explicitly, so a plain string cannot end up in this
// overload by conversion.
QMessageBox::StandardButton SkrShownText::information( QWidget *parent, const QString &title, const Html &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton )
{
  return run( QMessageBox::Information, parent, title, text.toString(), Qt::RichText, buttons, defaultButton );
}

QMessageBox::StandardButton SkrShownText::question( QWidget *parent, const QString &title, const QString &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton )
{
  return run( QMessageBox::Question, parent, title, text, Qt::PlainText, buttons, defaultButton );
}

QMessageBox::StandardButton SkrShownText::question( QWidget *parent, const QString &title, const Html &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton )
{
  return run( QMessageBox::Question, parent, title, text.toString(), Qt::RichText, buttons, defaultButton );
}

QMessageBox::StandardButton SkrShownText::warning( QWidget *parent, const QString &title, const QString &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton )
{
  return run( QMessageBox::Warning, parent, title, text, Qt::PlainText, buttons, defaultButton );
}

QMessageBox::StandardButton SkrShownText::warning( QWidget *parent, const QString &title, const Html &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton )
{
  return run( QMessageBox::Warning, parent, title, text.toString(), Qt::RichText, buttons, defaultButton );
}

QMessageBox::StandardButton SkrShownText::critical( QWidget *parent, const QString &title, const QString &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton )
{
  return run( QMessageBox::Critical, parent, title, text, Qt::PlainText, buttons, defaultButton );
}

QMessageBox::StandardButton SkrShownText::critical( QWidget *parent, const QString &title, const Html &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton )
{
  return run( QMessageBox::Critical, parent, title, text.toString(), Qt::RichText, buttons, defaultButton );
}

QMessageBox *SkrShownText::messageBox( QMessageBox::Icon icon, const QString &title, const QString &text, QMessageBox::StandardButtons buttons, QWidget *parent )
{
  QMessageBox *box = new QMessageBox( icon, title, text, buttons, parent );
  // A new box detects the format by itself (Qt::AutoText), so it has to be set before the box is
  // shown.
  box->setTextFormat( Qt::PlainText );
  return box;
}

QMessageBox *SkrShownText::messageBox( QMessageBox::Icon icon, const QString &title, const Html &text, QMessageBox::StandardButtons buttons, QWidget *parent )
{
  QMessageBox *box = new QMessageBox( icon, title, text.toString(), buttons, parent );
  box->setTextFormat( Qt::RichText );
  return box;
}

// An empty text stays empty instead of becoming an empty paragraph: Qt drops the informative label
// for an empty string. A null box is ignored.
void SkrShownText::setInformativeText( QMessageBox *box, const QString &text )
{
  if ( !box )
    return;
  // the toolkit shows the informative text in a label of its own, which reads rich text
  // by itself: as rich text, escaped
  box->setInformativeText( text.isEmpty() ? QString() : QStringLiteral( "<p>%1</p>" ).arg( escaped( text ) ) );
}

void SkrShownText::setText( QLabel *label, const QString &text )
{
  if ( !label )
    return;
  // The format goes first: set after the text, the label would already have read it under the old
  // format.
  label->setTextFormat( Qt::PlainText );
  label->setText( text );
}

void SkrShownText::setText( QLabel *label, const Html &text )
{
  if ( !label )
    return;
  label->setTextFormat( Qt::RichText );
  label->setText( text.toString() );
}

void SkrShownText::setLabelText( QProgressDialog *dialog, const QString &text )
{
  if ( !dialog )
    return;
  // the dialog's own label reads rich text by itself: it gets one that shows plain text
  QLabel *label = dialog->findChild<QLabel *>( QStringLiteral( "skrPlainProgressLabel" ), Qt::FindDirectChildrenOnly );
  // Only the first call swaps the label; later ones find it by its object name and just change its
  // text.
  if ( !label )
  {
    label = new QLabel( dialog );
    label->setObjectName( QStringLiteral( "skrPlainProgressLabel" ) );
    label->setTextFormat( Qt::PlainText );
    // The dialog takes ownership of the new label and deletes the one it had.
    dialog->setLabel( label );
  }
  dialog->setLabelText( text );
}

QString SkrShownText::toolTip( const QString &text )
{
  if ( !Qt::mightBeRichText( text ) )
    return text;
  // The pre style keeps line breaks and runs of spaces, so no <br> is needed as in escaped().
  // "<b>x</b>" shows with its tags visible.
  return QStringLiteral( "<p style=\"white-space:pre\">%1</p>" ).arg( text.toHtmlEscaped() );
}

void SkrShownText::showItemToolTipsAsPlainText( QAbstractItemView *view )
{
  // A second call for the same view does nothing; two filters would only repeat the work.
  if ( !view || view->findChild<QObject *>( PlainItemToolTips::name(), Qt::FindDirectChildrenOnly ) )
    return;
  PlainItemToolTips *filter = new PlainItemToolTips( view );
  view->viewport()->installEventFilter( filter );
}
