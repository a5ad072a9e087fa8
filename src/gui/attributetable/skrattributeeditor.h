#ifndef SKRATTRIBUTEEDITOR_H
#define SKRATTRIBUTEEDITOR_H

#include <QString>
#include <QVariant>

#include "skerry_gui_export.h"

class QWidget;
class SkrVectorLayer;

/**
 * The editor widgets of attribute values, one kind per edit type of a field (see
 * SkrVectorLayer::EditType), used by the feature form and the attribute table:
 *
 * | edit type                  | widget                                           |
 * |----------------------------|--------------------------------------------------|
 * | line edit                  | QLineEdit (numeric fields accept numbers only)   |
 * | unique values              | QComboBox of the field's distinct values         |
 * | unique values editable     | QLineEdit completing the field's distinct values |
 * | value map                  | QComboBox: descriptions shown, values stored     |
 * | classification             | QComboBox of the classes of the layer's renderer |
 * | edit range                 | QSpinBox, or QDoubleSpinBox for a real field     |
 * | slider range               | QSlider (real values in steps of the range)      |
 * | check box                  | QCheckBox storing the checked/unchecked values   |
 * | file name                  | line edit and a file chooser button              |
 * | enumeration                | QComboBox of the values the provider allows      |
 * | immutable                  | disabled QLineEdit; never yields a value         |
 * | hidden                     | no editor                                        |
 * | text edit                  | QPlainTextEdit                                   |
 * | calendar                   | QDateEdit / QDateTimeEdit with a calendar popup  |
 * | dial range                 | QDial                                            |
 * | value relation             | QComboBox of another layer's values by key       |
 * | UUID generator             | read-only QLineEdit, a new UUID when empty       |
 *
 * A null value shows as the null text (setting "skerry/nullValue", "NULL" by default)
 * where the widget shows text; typed, that text stands for null again.
 *
 * Values handed back are of the field's type; text that cannot be converted yields no
 * value, so nothing is written.
 */
class SKERRY_GUI_EXPORT SkrAttributeEditor
{
  public:
    /**
     * The editor of field \a idx of \a vl holding \a value.
     *
     * Without \a editor a new widget for the field's edit type is made with \a parent as
     * its parent; null when the field gets no editor (a hidden field, or a field the layer
     * does not have). With \a editor (a widget of a form file) that widget is set up for
     * the field as far as its kind allows (a combo box gets the value map's items, a line
     * edit the text, ...), loaded with the value and returned; a hidden field's widget is
     * hidden.
     */
    static QWidget *createAttributeEditor( QWidget *parent, QWidget *editor, SkrVectorLayer *vl, int idx,
                                           const QVariant &value );

    /**
     * Reads the value of field \a idx of \a vl from \a widget (made or set up by
     * createAttributeEditor()) into \a value. False when the widget yields no value: a
     * null widget, an immutable or hidden field, text the field's type cannot take, or a
     * value the layer would refuse to store (SkrVectorLayer::acceptsValue(): too precise or
     * too wide for the field, out of its range). Then \a reason, when given, says why: what
     * is typed is refused, never changed into another value.
     */
    static bool retrieveValue( QWidget *widget, SkrVectorLayer *vl, int idx, QVariant &value, QString *reason = nullptr );

    /**
     * Loads \a value into \a widget, an editor of field \a idx of \a vl that
     * createAttributeEditor() made or set up; false when the widget's kind is not known.
     */
    static bool setValue( QWidget *widget, SkrVectorLayer *vl, int idx, const QVariant &value );

    //! The text standing for null values ("skerry/nullValue", default "NULL").
    static QString nullText();

    /**
     * \a value converted to the field type \a type: text that equals the null text, and
     * empty text for a field that is not a text field, become null values of the type.
     * False, with the reason in \a reason when given, when the text cannot be taken (for
     * example "abc", "12.7" or "1e3" for an integer field: never changed into another value).
     * \a dateFormat is the format of dates kept as text.
     */
    static bool convertToFieldType( const QVariant &value, QVariant::Type type, QVariant &result,
                                    const QString &dateFormat = QString(), QString *reason = nullptr );

  private:
    SkrAttributeEditor() = delete;
};

#endif // SKRATTRIBUTEEDITOR_H
