#ifndef SKRCOMPOSERMANAGER_H
#define SKRCOMPOSERMANAGER_H

#include <QDialog>
#include <QMap>
#include <QPointer>

#include "ui_skrcomposermanagerbase.h"

class QListWidgetItem;
class SkrComposer;

/**
 * The composer manager: lists the print composers of the project and creates a new one
 * (empty, or from one of the templates shipped in the data directory's
 * "composer_templates"), shows, removes or renames the one chosen. The main window owns the
 * composers; the manager asks it to create and remove them.
 */
class SkrComposerManager : public QDialog, public Ui::SkrComposerManagerBase
{
    Q_OBJECT

  public:
    explicit SkrComposerManager( QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );
    ~SkrComposerManager() override;

    //! Template name (the file name up to its first dot) -> absolute path, of the template directory.
    static QMap<QString, QString> templateFilesByName();

  private slots:
    void on_mAddButton_clicked();
    void remove_clicked();
    void show_clicked();
    void rename_clicked();
    void on_mComposerListWidget_itemChanged( QListWidgetItem *item );

  private:
    void fillLists();
    //! A list row for \a composer.
    void addComposerRow( SkrComposer *composer );
    //! The composer of the list row \a item, or null (also for no row).
    SkrComposer *composerOfItem( QListWidgetItem *item ) const { return mComposerByItem.value( item ).data(); }

    QMap<QListWidgetItem *, QPointer<SkrComposer>> mComposerByItem;
};

#endif // SKRCOMPOSERMANAGER_H
