#ifndef SKRATTRIBUTETYPEDIALOG_H
#define SKRATTRIBUTETYPEDIALOG_H

#include <QDialog>
#include <QMap>
#include <QPair>
#include <QVariant>

#include "skrvectorlayer.h"
#include "ui_skrattributetypedialog.h"

/**
 * Chooses how one field of a vector layer is edited: its edit widget type and the settings
 * some types need (value map, range, checked and unchecked values, value relation).
 *
 * The dialog neither reads the field's settings from the layer nor writes them: the caller
 * hands them in (the setters, then prepareForField()) and reads the chosen type and its
 * settings back after OK. The layer is read only for the field's name and type, its
 * values (the range page shows their minimum and maximum), the provider's enumeration
 * values and, on the value relation page, the project's vector layers and their fields.
 *
 * The value map table shows one value-description pair per row (value stored, description
 * shown) and always ends with an empty row for typing a new pair. It can be filled from a
 * text file of "value;description" or "value,description" lines (after a header line) or
 * from two fields of a loaded layer (SkrAttributeTypeLoadDialog).
 */
class SkrAttributeTypeDialog : public QDialog, private Ui::SkrAttributeTypeDialog
{
    Q_OBJECT

  public:
    explicit SkrAttributeTypeDialog( SkrVectorLayer *vl );
    ~SkrAttributeTypeDialog() override;

    //! The value map (description -> stored value); shown by prepareForField() for a value map field.
    void setValueMapEntries( QMap<QString, QVariant> valueMap );
    void setRangeSettings( SkrVectorLayer::RangeData range );
    void setValueRelationSettings( SkrVectorLayer::ValueRelationData valueRelation );
    //! The values stored for checked and unchecked.
    void setCheckboxValues( const QPair<QString, QString> &checkedAndUnchecked );

    //! Prepares the dialog for field \a idx with edit type \a type; call after the setters.
    void prepareForField( int idx, SkrVectorLayer::EditType type );

    //! The type chosen with OK.
    SkrVectorLayer::EditType chosenEditType() const { return mChosenEditType; }
    QMap<QString, QVariant> &valueMapEntries() { return mValueMapEntries; }
    SkrVectorLayer::RangeData rangeSettings() const { return mRangeSettings; }
    SkrVectorLayer::ValueRelationData valueRelationSettings() const { return mValueRelationSettings; }
    //! The checked and unchecked values as typed.
    QPair<QString, QString> checkboxValues() const;

    /**
     * Reads a value map from the text file \a fileName into \a map (stored value as text ->
     * description): the first line is a header; each further line is split at its first
     * semicolon, or, without one, at its first comma; both parts are trimmed and lose one
     * pair of surrounding double or single quotes. Lines without a separator, and lines
     * whose stored value is empty, are skipped; a later line replaces an earlier one with
     * the same value. A byte order mark gives the encoding; without one the text is read
     * as UTF-8 when it is valid UTF-8, else in the local 8-bit encoding. False, with the
     * reason in \a error, when the file cannot be opened.
     */
    static bool readValueMapFile( const QString &fileName, QMap<QString, QVariant> &map, QString &error );

  public slots:
    void accept() override;

  private slots:
    void setStackPage( int index );
    void removeSelectedButtonPushed();
    void loadFromLayerButtonPushed();
    void loadFromCSVButtonPushed();
    void vCellChanged( int row, int column );
    void updateLayerColumns( int idx );

  private:
    void setPageForEditType( SkrVectorLayer::EditType editType );
    void setPage( int page );
    //! Replaces every row of the value map table by \a map (stored value -> description).
    void replaceValueMapRows( const QMap<QString, QVariant> &map );
    //! Empties the value map table down to its trailing empty row.
    void clearValueMapRows();
    QString defaultWindowTitle() const;
    //! Whether the field is an integer field (32 or 64 bits).
    bool fieldIsInteger() const;
    bool fieldIsReal() const;

    QMap<QString, QVariant> mValueMapEntries;
    SkrVectorLayer *mVectorLayer = nullptr;
    int mFieldIndex = -1;
    SkrVectorLayer::RangeData mRangeSettings;
    SkrVectorLayer::ValueRelationData mValueRelationSettings;
    SkrVectorLayer::EditType mChosenEditType = SkrVectorLayer::LineEdit;

    friend class TestSkrAttributeTypeDialog;
};

#endif // SKRATTRIBUTETYPEDIALOG_H
