#ifndef SKRPLUGINMANAGER_H
#define SKRPLUGINMANAGER_H

#include <QDialog>
#include <QList>

#include "ui_skrpluginmanager.h"
#include "skrpluginlistitem.h"

class QSortFilterProxyModel;
class QStandardItemModel;
class SkrPythonBridge;

/**
 * The plugin manager: lists the native plugin libraries of the plugin directories and the
 * installed Python plugins, each with a check box that shows whether it is loaded. On OK
 * the cleared plugins are unloaded here; the caller loads the ticked ones (selectedPlugins()).
 *
 * Listing reads what plugins say about themselves without running them where it can: a
 * native library is opened to read its exports and closed again unless it is loaded, a
 * Python plugin's "metadata.txt" is read instead of its code.
 */
class SkrPluginManager : public QDialog, private Ui::SkrPluginManagerBase
{
    Q_OBJECT

  public:
    //! The dialog over the Python support object \a bridge (may be null or disabled: no Python rows).
    SkrPluginManager( SkrPythonBridge *bridge, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrPluginManager() override;

    //! The ticked rows in list order.
    QList<SkrPluginListItem> selectedPlugins();

    //! The list's model (one row per plugin).
    QStandardItemModel *model() { return mModelPlugins; }

  public slots:
    //! Toggles the row under \a index unless it is disabled.
    void on_vwPlugins_clicked( const QModelIndex &index );
    //! Unloads the cleared plugins and closes the dialog.
    void accept() override;
    //! Ticks every row.
    void selectAll();
    //! Clears every row.
    void clearAll();
    //! Shows the rows whose text matches \a text (a regular expression, case ignored).
    void on_leFilter_textChanged( QString text );
    //! Runs the plugin installer (a Python plugin), when it is there.
    void showPluginInstaller();

  private:
    //! Lists the native plugin libraries.
    void getPluginDescriptions();
    //! Lists the Python plugins.
    void getPythonPluginDescriptions();
    //! Unloads the plugins of the cleared rows.
    void unload();
    //! Builds the model, its filter and the list's delegate.
    void setTable();

    QStandardItemModel *mModelPlugins = nullptr;
    QSortFilterProxyModel *mModelProxy = nullptr;
    SkrPythonBridge *mPythonBridge = nullptr;
};

#endif
