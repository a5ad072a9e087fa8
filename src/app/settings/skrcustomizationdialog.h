#ifndef SKRCUSTOMIZATIONDIALOG_H
#define SKRCUSTOMIZATIONDIALOG_H

#include <QMainWindow>
#include <QSettings>

#include "ui_skrcustomizationdialog.h"

class QDomElement;
class QMouseEvent;
class QTreeWidgetItem;

/**
 * The window in which the user switches parts of the interface on and off: one tree of
 * check boxes over the main window's menus, toolbars, docks and status bar and the dialog
 * widgets of the package's widget catalogue ("resources/customization.xml"). OK and Apply
 * store the switches; Save and Load exchange them with INI files. In catch mode a click on a
 * toolbar, a toolbar button or a catalogued dialog widget toggles its switch instead of
 * reaching it.
 */
class SkrCustomizationDialog : public QMainWindow, private Ui::SkrCustomizationDialogBase
{
    Q_OBJECT

  public:
    explicit SkrCustomizationDialog( QWidget *parent = nullptr );

    /**
     * The catch mode's handling of a mouse press on \a widget: true when the click was taken
     * (the switch of a toolbar, toolbar button or catalogued dialog widget was toggled);
     * false lets it through.
     */
    bool switchWidget( QWidget *widget, QMouseEvent *event );

    bool isCatching() const { return actionCatch->isChecked(); }
    void setCatching( bool catching ) { actionCatch->setChecked( catching ); }

    //! The item at \a path ("/"-separated column-0 texts from the top level); null when none.
    QTreeWidgetItem *item( const QString &path, QTreeWidgetItem *parent = nullptr ) const;
    //! Whether the item at \a path is checked (true when there is none).
    bool itemChecked( const QString &path ) const;
    void setItemChecked( const QString &path, bool on );

    //! Writes the tree's switches to \a settings; false when the store reports an error.
    bool treeToSettings( QSettings &settings ) const;
    //! Sets the tree's switches from \a settings.
    void settingsToTree( QSettings &settings );

    //! Writes the switches to the INI file \a fileName; false with \a error set when it fails.
    bool saveToFile( const QString &fileName, QString &error ) const;
    //! Reads the switches of the INI file \a fileName into the tree; false with \a error set when it cannot be read.
    bool loadFromFile( const QString &fileName, QString &error );

    //! The path of \a widget: its object names up to its dialog or window, below \a path.
    static QString widgetPath( QWidget *widget, const QString &path = QString() );

  public slots:
    void ok();
    void apply();
    void cancel();
    void reset();

  private slots:
    void on_actionSave_triggered( bool checked );
    void on_actionLoad_triggered( bool checked );
    void on_actionExpandAll_triggered( bool checked );
    void on_actionCollapseAll_triggered( bool checked );
    void on_actionSelectAll_triggered( bool checked );

  private:
    void init();
    QTreeWidgetItem *createTreeItemWidgets();
    QTreeWidgetItem *readWidgetsXmlNode( const QDomElement &element );
    void itemToSettings( const QString &path, QTreeWidgetItem *item, QSettings &settings ) const;
    void settingsToItem( const QString &path, QTreeWidgetItem *item, QSettings &settings );

    QString mLastDirKey;
    mutable QSettings mSettings;
};

#endif // SKRCUSTOMIZATIONDIALOG_H
