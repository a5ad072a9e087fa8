#ifndef SKRSHOWNTEXT_H
#define SKRSHOWNTEXT_H

#include "skerry_gui_export.h"

#include <QMessageBox>
#include <QString>

#include <type_traits>

class QAbstractItemView;
class QLabel;
class QProgressDialog;
class QWidget;

/**
 * Texts shown to the user by widgets that tell rich text (HTML) from plain text by
 * themselves: message boxes, labels, tool tips, progress dialogs.
 *
 * Those widgets take a text as rich text when it merely looks like markup
 * (Qt::mightBeRichText), and rich text reads the pictures it names: a layer name, a file
 * name, a server's reply or a version string of a project holding an image tag would make
 * the toolkit read any file (or a device without end). Every message and every text from
 * outside (projects, styles, templates, data sets, servers, file names) goes through here:
 *
 * - a QString is shown as plain text, exactly as it stands;
 * - rich text the program writes itself is an Html value, into which outside parts are put
 *   with Html::arg(), escaped.
 *
 * Message boxes are made only here (a test fails on any other QMessageBox made in the
 * program), so no message can forget.
 */
class SKERRY_GUI_EXPORT SkrShownText
{
  public:

    /**
     * Rich text the program writes itself. Parts put in with arg() are outside text and
     * are escaped (a QString shows as it stands, a number as its digits), except an Html
     * value, which is rich text of the program's too.
     */
    class Html
    {
      public:
        Html() = default;
        //! \a html is the program's own markup (a translated text, a literal).
        explicit Html( const QString &html )
          : mHtml( html )
        {}

        //! The text with its lowest-numbered place markers replaced by \a parts, in order.
        template <typename... Parts>
        Html arg( const Parts &... parts ) const
        {
          return Html( mHtml.arg( part( parts )... ) );
        }

        //! The markup.
        const QString &toString() const { return mHtml; }

      private:
        static QString part( const QString &outside ) { return outside.toHtmlEscaped(); }
        static QString part( const char *outside ) { return QString::fromUtf8( outside ).toHtmlEscaped(); }
        static QString part( const Html &html ) { return html.mHtml; }
        template <typename Number, typename = typename std::enable_if<std::is_arithmetic<Number>::value>::type>
        static QString part( Number number ) { return QString::number( number ); }

        QString mHtml;
    };

    //! \a outside escaped for rich text the program writes (line breaks kept).
    static QString escaped( const QString &outside );

    //! \name Message boxes
    //! Each runs a modal message box and returns the button pressed (Escape: the escape button, or Cancel).
    //! A QString text is shown as plain text, an Html text as rich text.
    //! @{
    static QMessageBox::StandardButton information( QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok, QMessageBox::StandardButton defaultButton = QMessageBox::NoButton );
    static QMessageBox::StandardButton information( QWidget *parent, const QString &title, const Html &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok, QMessageBox::StandardButton defaultButton = QMessageBox::NoButton );
    static QMessageBox::StandardButton question( QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons( QMessageBox::Yes | QMessageBox::No ),
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton );
    static QMessageBox::StandardButton question( QWidget *parent, const QString &title, const Html &text,
        QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons( QMessageBox::Yes | QMessageBox::No ),
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton );
    static QMessageBox::StandardButton warning( QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok, QMessageBox::StandardButton defaultButton = QMessageBox::NoButton );
    static QMessageBox::StandardButton warning( QWidget *parent, const QString &title, const Html &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok, QMessageBox::StandardButton defaultButton = QMessageBox::NoButton );
    static QMessageBox::StandardButton critical( QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok, QMessageBox::StandardButton defaultButton = QMessageBox::NoButton );
    static QMessageBox::StandardButton critical( QWidget *parent, const QString &title, const Html &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok, QMessageBox::StandardButton defaultButton = QMessageBox::NoButton );
    //! @}

    /**
     * A message box for the caller to set up further (buttons of its own, a check box) and
     * run; its text plain. The caller owns it. Its informative text, when set, goes through
     * setInformativeText().
     */
    static QMessageBox *messageBox( QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::NoButton, QWidget *parent = nullptr );
    //! The same with rich text of the program's.
    static QMessageBox *messageBox( QMessageBox::Icon icon, const QString &title, const Html &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::NoButton, QWidget *parent = nullptr );
    //! Sets the informative text of \a box, shown as plain text.
    static void setInformativeText( QMessageBox *box, const QString &text );

    //! \name Labels
    //! @{
    //! Shows \a text in \a label as plain text.
    static void setText( QLabel *label, const QString &text );
    //! Shows rich text of the program's in \a label.
    static void setText( QLabel *label, const Html &text );
    //! Shows \a text as the label of a progress dialog, as plain text.
    static void setLabelText( QProgressDialog *dialog, const QString &text );
    //! @}

    //! \name Tool tips
    //! @{
    /**
     * A tool tip that shows \a text as it stands: unchanged when the toolkit would take it
     * as plain text, else escaped into rich text that keeps its spaces and line breaks.
     */
    static QString toolTip( const QString &text );
    //! The tool tip of rich text of the program's.
    static QString toolTip( const Html &text ) { return text.toString(); }
    /**
     * Shows the tool tips of the items of \a view (a model's Qt::ToolTipRole, which may come
     * from a data set or a server) as plain text, through toolTip().
     */
    static void showItemToolTipsAsPlainText( QAbstractItemView *view );
    //! @}

  private:
    static QMessageBox::StandardButton run( QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                                            Qt::TextFormat format, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton );
};

#endif // SKRSHOWNTEXT_H
