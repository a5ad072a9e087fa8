#ifndef SKRUNIQUEVALUEDIALOG_H
#define SKRUNIQUEVALUEDIALOG_H

#include <QDialog>
#include <QMap>

#include "skrsinglesymboldialog.h"
#include "ui_skruniquevaluedialog.h"

class QKeyEvent;
class QListWidgetItem;
class SkrSymbol;
class SkrVectorLayer;

/**
 * The editor page of the classic unique-value renderer: one class per value of a field,
 * each with its own symbol. Classify makes a class for every value of the chosen field
 * (keeping the classes there are), classes can be added by hand, renamed in place,
 * deleted, recoloured at random or reset to white; the selected classes' symbols are
 * edited in an embedded single-symbol page (only the properties they share while the lock
 * is checked). apply() gives the layer a new unique-value renderer made of the classes.
 */
class SkrUniqueValueDialog : public QDialog, private Ui::SkrUniqueValueDialogBase
{
    Q_OBJECT

  public:
    explicit SkrUniqueValueDialog( SkrVectorLayer *vl );
    ~SkrUniqueValueDialog() override;

  public slots:
    //! Gives the layer a new unique-value renderer made of the classes.
    void apply();
    //! Takes note of a renamed row (a rename to a value that is taken is undone).
    void itemChanged( QListWidgetItem *item );
    //! New random colours for the selected classes (all when none is selected).
    void randomizeColors();
    //! White for the selected classes (all when none is selected).
    void resetColors();

  protected slots:
    //! Makes a class for every value of the chosen field that has none yet.
    void changeClassificationAttribute();
    //! Shows the selected classes in the embedded page.
    void selectionChanged();
    //! Adds a class for \a value (made unique by a number when it is taken).
    void addClass( QString value = QString() );
    //! Deletes the selected classes (all when none is selected).
    void deleteSelectedClasses();
    //! Writes the embedded page into the selected classes.
    void applySymbologyChanges();

  protected:
    void keyPressEvent( QKeyEvent *e ) override;

  private:
    void updateEntryIcon( SkrSymbol *symbol, QListWidgetItem *item );
    QColor newRandomClassColor();
    void applyClassColor( SkrSymbol *symbol, QColor thecolor );
    //! A copy of \a source as the page keeps and hands out class symbols.
    SkrSymbol *copyClassSymbol( const SkrSymbol *source ) const;
    //! The field index of the field list's current entry; -1 when there is none.
    int currentFieldIndex() const;
    //! A new row for \a value.
    QListWidgetItem *newRow( const QString &value, const QString &label ) const;

    SkrVectorLayer *mLayer = nullptr;
    QMap<QString, SkrSymbol *> mClassSymbols;
    SkrSingleSymbolDialog mSymbolPage;
    QString mLastClassificationField;
};

#endif // SKRUNIQUEVALUEDIALOG_H
