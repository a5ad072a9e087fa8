#include "skrattributeeditor.h"

#include <QAbstractSlider>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDial>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

#include "skrcategorizedsymbolrendererv2.h"
#include "skrmaplayerregistry.h"
#include "skrshowntext.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

namespace
{
  // Dynamic properties that editors carry between setting up and reading back.
  const char *const SKR_EDITOR_TYPE = "skrEditType";
  // The field value at slider position 0, in the field's own units; set for real-valued sliders
  // alone.
  const char *const SKR_SLIDER_MIN = "skrSliderMin";
  // How far the field value moves for one slider position.
  const char *const SKR_SLIDER_STEP = "skrSliderStep";
  // True where the slider counts steps. Integer sliders leave it unset, which reads as false, and
  // hold the field value itself as their position.
  const char *const SKR_SLIDER_REAL = "skrSliderReal";
  // The spin box value that stands for null, just below the field's range. A spin box that was not
  // prepared here lacks it, and retrieveValue() then takes its values as they are.
  const char *const SKR_NULL_SENTINEL = "skrNullSentinel";

  //! Earliest date a calendar editor shows; it stands for null.
  const QDate SKR_NULL_DATE( 100, 1, 1 );

  /**
   * Opens the pop-up calendar of a date editor that shows NULL on today, instead of the date
   * standing for NULL (whose day of the month the calendar would keep on today's page); the
   * value stays NULL until a day is picked.
   */
  class NullDateCalendarPage : public QObject
  {
    public:
      // Being a child of the editor, the filter is destroyed with it, so mEdit stays valid for as
      // long as the filter exists.
      explicit NullDateCalendarPage( QDateTimeEdit *edit )
        : QObject( edit )
        , mEdit( edit )
      {
        // attributeEditorPrepare() looks for this name to see whether an editor already has its
        // filter; change both together.
        setObjectName( QStringLiteral( "skrNullDateCalendarPage" ) );
      }

      bool eventFilter( QObject *watched, QEvent *event ) override
      {
        // The editor shows NULL just when its date is at the minimum and a special text is set.
        // Without that text the minimum is an ordinary date and the calendar is left alone.
        if ( event->type() == QEvent::Show && mEdit->date() <= mEdit->minimumDate() && !mEdit->specialValueText().isEmpty() )
        {
          if ( QCalendarWidget *calendar = qobject_cast<QCalendarWidget *>( watched ) )
          {
            // shown, not picked: the editor takes a date the calendar selects at once
            const QSignalBlocker quiet( calendar );
            calendar->setSelectedDate( QDate::currentDate() );
          }
        }
        // The event is passed on in either case; the filter just adjusts the page before the
        // calendar handles being shown.
        return QObject::eventFilter( watched, event );
      }

    private:
      QDateTimeEdit *mEdit = nullptr;
  };

  bool attributeEditorIsNumeric( QVariant::Type type )
  {
    return type == QVariant::Int || type == QVariant::LongLong || type == QVariant::UInt
           || type == QVariant::ULongLong || type == QVariant::Double;
  }

  // Null becomes nullText(), which convertToFieldType() turns back into null. Doubles get 17
  // significant digits, enough for the text to read back as the same double: 0.1 is written as
  // 0.10000000000000001.
  QString attributeEditorText( const QVariant &value )
  {
    if ( value.isNull() )
      return SkrAttributeEditor::nullText();
    if ( value.type() == QVariant::Double )
      return QString::number( value.toDouble(), 'g', 17 );
    return value.toString();
  }

  //! The line edit of an editor: the widget itself or the one inside a file name editor.
  QLineEdit *attributeEditorLineEdit( QWidget *widget )
  {
    // The edit inside a file name editor is found by the object name attributeEditorMake() gives
    // it, so the two names must stay the same. Other containers give null.
    if ( QLineEdit *le = qobject_cast<QLineEdit *>( widget ) )
      return le;
    return widget ? widget->findChild<QLineEdit *>( QStringLiteral( "skrFileNameEdit" ) ) : nullptr;
  }

  //! The distinct values of field \a idx, sorted by their text.
  QList<QVariant> attributeEditorUniqueValues( SkrVectorLayer *vl, int idx )
  {
    QList<QVariant> values;
    vl->uniqueValues( idx, values );
    std::stable_sort( values.begin(), values.end(), []( const QVariant & a, const QVariant & b )
    {
      // Nulls come first, and two numbers are compared by value: 9 comes before 10, while as text
      // "10" would come before "9".
      if ( a.isNull() != b.isNull() )
        return a.isNull();
      if ( attributeEditorIsNumeric( a.type() ) && attributeEditorIsNumeric( b.type() ) )
        return a.toDouble() < b.toDouble();
      return a.toString().localeAwareCompare( b.toString() ) < 0;
    } );
    return values;
  }

  // Fills the list with the shown text as the item text and the stored value as the item data.
  // setValue() searches the data and retrieveValue() returns it, so a label can change without
  // changing what is stored.
  void attributeEditorFillCombo( QComboBox *cb, SkrVectorLayer *vl, int idx, SkrVectorLayer::EditType type )
  {
    // A form's combo box may be prepared more than once; without clearing, its entries would pile
    // up.
    cb->clear();
    switch ( type )
    {
      case SkrVectorLayer::ValueMap:
      {
        // The map is keyed by label, so the entries appear in the order of their labels and not of
        // their values.
        const QMap<QString, QVariant> map = vl->valueMap( idx );
        for ( auto it = map.constBegin(); it != map.constEnd(); ++it )
          cb->addItem( it.key(), it.value() );
        break;
      }

      case SkrVectorLayer::Enumeration:
      {
        QStringList values;
        if ( vl->dataProvider() )
          vl->dataProvider()->enumValues( idx, values );
        for ( const QString &value : values )
          cb->addItem( value, value );
        break;
      }

      case SkrVectorLayer::ValueRelation:
      {
        const SkrVectorLayer::ValueRelationData data = vl->valueRelation( idx );
        // The related layer may have been removed or be of another kind. The cast then gives null
        // and the list holds at most the null entry.
        SkrVectorLayer *other = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( data.mLayer ) );
        QList<QPair<QVariant, QString> > pairs;
        if ( other )
        {
          const int keyIdx = other->fieldNameIndex( data.mKey );
          const int valueIdx = other->fieldNameIndex( data.mValue );
          if ( keyIdx >= 0 && valueIdx >= 0 )
          {
            SkrAttributeList attributes;
            attributes << keyIdx;
            // When key and value are the same field, its index is asked for once.
            if ( valueIdx != keyIdx )
              attributes << valueIdx;
            other->select( attributes, SkrRectangle(), false, false );
            SkrFeature f;
            while ( other->nextFeature( f ) )
              pairs << qMakePair( f.attribute( keyIdx ), attributeEditorText( f.attribute( valueIdx ) ) );
          }
        }
        if ( data.mOrderByValue )
        {
          std::stable_sort( pairs.begin(), pairs.end(), []( const QPair<QVariant, QString> &a, const QPair<QVariant, QString> &b )
          {
            return a.second.localeAwareCompare( b.second ) < 0;
          } );
        }
        // Added after the sort so that the null entry stays on top whatever the order of the
        // others.
        if ( data.mAllowNull )
          cb->addItem( SkrAttributeEditor::nullText(), QVariant() );
        for ( const auto &pair : pairs )
          cb->addItem( pair.second, pair.first );
        break;
      }

      case SkrVectorLayer::Classification:
      {
        // by the renderer's class: one written in Python may give this type's name
        const SkrCategorizedSymbolRendererV2 *r = dynamic_cast<const SkrCategorizedSymbolRendererV2 *>( vl->rendererV2() );
        // The renderer's classes are of use only if it classifies by this very field; otherwise
        // their values would belong to another one.
        if ( r && vl->fieldNameIndex( r->classAttribute() ) == idx )
        {
          for ( const SkrRendererCategoryV2 &category : r->categories() )
            cb->addItem( category.label().isEmpty() ? attributeEditorText( category.value() ) : category.label(), category.value() );
          break;
        }
        // without classes of this field, its values
        const QList<QVariant> values = attributeEditorUniqueValues( vl, idx );
        for ( const QVariant &value : values )
          cb->addItem( attributeEditorText( value ), value );
        break;
      }

      // Serves UniqueValues, and also a combo box that a form supplies for an edit type without a
      // list of its own.
      default:
      {
        const QList<QVariant> values = attributeEditorUniqueValues( vl, idx );
        for ( const QVariant &value : values )
          cb->addItem( attributeEditorText( value ), value );
        break;
      }
    }
  }

  //! The range of an integer editor from the field's range settings (no limit where none is set).
  void attributeEditorIntRange( SkrVectorLayer *vl, int idx, int &min, int &max, int &step )
  {
    // A bound that is not a whole number counts as not set. The default minimum is one above the
    // smallest int, because the spin box needs a free value below it for null: -2147483647 leaves
    // -2147483648.
    const SkrVectorLayer::RangeData range = vl->range( idx );
    bool ok = false;
    min = range.mMin.toInt( &ok );
    if ( !ok )
      min = std::numeric_limits<int>::min() + 1;
    max = range.mMax.toInt( &ok );
    if ( !ok )
      max = std::numeric_limits<int>::max();
    step = range.mStep.toInt( &ok );
    if ( !ok || step <= 0 )
      step = 1;
    // Bounds given the wrong way round are exchanged, so 10 to 1 becomes 1 to 10.
    if ( max < min )
      std::swap( min, max );
    // the value below the minimum stands for null
    if ( min == std::numeric_limits<int>::min() )
      min += 1;
  }

  // Works like the integer range, with 1e15 to either side where no finite bound is set. A step
  // that is zero, negative, NaN or infinite becomes 1, so callers can divide by it.
  void attributeEditorRealRange( SkrVectorLayer *vl, int idx, double &min, double &max, double &step )
  {
    const SkrVectorLayer::RangeData range = vl->range( idx );
    bool ok = false;
    min = range.mMin.toDouble( &ok );
    if ( !ok || !std::isfinite( min ) )
      min = -1e15;
    max = range.mMax.toDouble( &ok );
    if ( !ok || !std::isfinite( max ) )
      max = 1e15;
    step = range.mStep.toDouble( &ok );
    if ( !ok || !( step > 0 ) || !std::isfinite( step ) )
      step = 1;
    if ( max < min )
      std::swap( min, max );
  }

  // Chooses the decimals a spin box shows. A precision above 0 decides, up to 15. Otherwise the
  // step is multiplied by growing powers of ten until it is whole: 0.125 gives 1.25, 12.5, then
  // 125, so 3 decimals. Fewer than 2 are raised to 2, as for a step of 0.5.
  int attributeEditorDecimals( double step, int precision )
  {
    if ( precision > 0 )
      return std::min( precision, 15 );
    int decimals = 0;
    // The tolerance absorbs binary rounding, without which a decimal step might not count as
    // whole.
    while ( decimals < 15 && std::fabs( step * std::pow( 10.0, decimals ) - std::round( step * std::pow( 10.0, decimals ) ) ) > 1e-9 )
      ++decimals;
    return std::max( decimals, 2 );
  }

  //! Sets up \a w, an editor of field \a idx of any kind, for the field's edit type.
  void attributeEditorPrepare( QWidget *w, SkrVectorLayer *vl, int idx, const SkrField &field, SkrVectorLayer::EditType type )
  {
    // Kept on the widget so that setValue() and retrieveValue() go by the type it was prepared
    // for, even if the layer's edit type changes later.
    w->setProperty( SKR_EDITOR_TYPE, static_cast<int>( type ) );

    if ( QComboBox *cb = qobject_cast<QComboBox *>( w ) )
    {
      attributeEditorFillCombo( cb, vl, idx, type );
      return;
    }

    if ( QSpinBox *sb = qobject_cast<QSpinBox *>( w ) )
    {
      int min, max, step;
      attributeEditorIntRange( vl, idx, min, max, step );
      // one step below the minimum stands for null
      const int sentinel = min - 1;
      sb->setRange( sentinel, max );
      sb->setSingleStep( step );
      sb->setSpecialValueText( SkrAttributeEditor::nullText() );
      sb->setProperty( SKR_NULL_SENTINEL, sentinel );
      return;
    }

    if ( QDoubleSpinBox *dsb = qobject_cast<QDoubleSpinBox *>( w ) )
    {
      double min, max, step;
      attributeEditorRealRange( vl, idx, min, max, step );
      // This box also edits whole numbers other than Int, and those get no decimals.
      dsb->setDecimals( field.type() == QVariant::Double ? attributeEditorDecimals( step, field.precision() ) : 0 );
      // Null sits a full step below the range, so one step down from the minimum reaches it: 0 to
      // 1 in steps of 0.25 puts it at -0.25.
      const double sentinel = min - step;
      dsb->setRange( sentinel, max );
      dsb->setSingleStep( step );
      dsb->setSpecialValueText( SkrAttributeEditor::nullText() );
      dsb->setProperty( SKR_NULL_SENTINEL, sentinel );
      return;
    }

    if ( QAbstractSlider *slider = qobject_cast<QAbstractSlider *>( w ) )
    {
      if ( field.type() == QVariant::Double )
      {
        // real values move in steps of the range: the slider counts the steps
        double min, max, step;
        attributeEditorRealRange( vl, idx, min, max, step );
        // Adding 0.5 before rounding down gives the nearest whole count: 0 to 1 in steps of 0.25
        // gives 4, so positions 0 to 4. The cap keeps the count within an int, and setValue() uses
        // the same one.
        const double steps = std::min( std::floor( ( max - min ) / step + 0.5 ), 1e6 );
        slider->setRange( 0, static_cast<int>( steps ) );
        slider->setSingleStep( 1 );
        slider->setProperty( SKR_SLIDER_REAL, true );
        slider->setProperty( SKR_SLIDER_MIN, min );
        slider->setProperty( SKR_SLIDER_STEP, step );
      }
      else
      {
        int min, max, step;
        attributeEditorIntRange( vl, idx, min, max, step );
        slider->setRange( min, max );
        slider->setSingleStep( step );
        slider->setPageStep( step );
      }
      auto showValue = [slider]
      {
        QVariant v;
        // The properties are read on each change and not captured, so the tooltip follows a scale
        // that is set up again.
        if ( slider->property( SKR_SLIDER_REAL ).toBool() )
          v = slider->property( SKR_SLIDER_MIN ).toDouble() + slider->value() * slider->property( SKR_SLIDER_STEP ).toDouble();
        else
          v = slider->value();
        slider->setToolTip( SkrShownText::toolTip( v.toString() ) );
      };
      QObject::connect( slider, &QAbstractSlider::valueChanged, slider, showValue );
      return;
    }

    if ( QDateTimeEdit *dte = qobject_cast<QDateTimeEdit *>( w ) )
    {
      // The pop-up has to be switched on, and a format with date sections set, before
      // calendarWidget() is asked for: otherwise Qt returns null and no filter is installed.
      dte->setCalendarPopup( true );
      // With the special text below, a date at this minimum is shown as NULL; setValue() and
      // retrieveValue() use the same minimum for null.
      dte->setMinimumDate( SKR_NULL_DATE );
      dte->setSpecialValueText( SkrAttributeEditor::nullText() );
      if ( field.type() == QVariant::DateTime )
        dte->setDisplayFormat( QStringLiteral( "yyyy-MM-dd HH:mm:ss" ) );
      else if ( field.type() == QVariant::Date )
        dte->setDisplayFormat( QStringLiteral( "yyyy-MM-dd" ) );
      else
        dte->setDisplayFormat( vl->dateFormat( idx ) );
      // (once: an editor of a form may be set up again)
      QCalendarWidget *calendar = dte->calendarWidget();
      if ( calendar && !dte->findChild<QObject *>( QStringLiteral( "skrNullDateCalendarPage" ), Qt::FindDirectChildrenOnly ) )
        calendar->installEventFilter( new NullDateCalendarPage( dte ) );
      return;
    }

    if ( QLineEdit *le = attributeEditorLineEdit( w ) )
    {
      switch ( type )
      {
        case SkrVectorLayer::UniqueValuesEditable:
        {
          QStringList texts;
          for ( const QVariant &value : attributeEditorUniqueValues( vl, idx ) )
          {
            // Null is no text to complete to, so it is left out.
            if ( !value.isNull() )
              texts << value.toString();
          }
          // The completer is a child of the line edit, and Qt deletes such a completer when
          // another is set, so repeated preparing does not collect them.
          QCompleter *completer = new QCompleter( texts, le );
          completer->setCaseSensitivity( Qt::CaseInsensitive );
          le->setCompleter( completer );
          break;
        }
        case SkrVectorLayer::Immutable:
          le->setEnabled( false );
          break;
        case SkrVectorLayer::UuidGenerator:
          // Read-only and not disabled: the identifier can still be selected and copied, and
          // retrieveValue() takes it, unlike the value of an Immutable field.
          le->setReadOnly( true );
          break;
        default:
          break;
      }
      // what is typed stays as it is typed: a text the field cannot take is refused with the
      // reason when the value is taken (retrieveValue()), never changed by dropped keystrokes
      return;
    }
  }

  //! A new editor widget of the kind the edit type asks for.
  QWidget *attributeEditorMake( QWidget *parent, SkrVectorLayer *vl, int idx, const SkrField &field, SkrVectorLayer::EditType type )
  {
    switch ( type )
    {
      case SkrVectorLayer::UniqueValues:
      case SkrVectorLayer::ValueMap:
      case SkrVectorLayer::Classification:
      case SkrVectorLayer::Enumeration:
      case SkrVectorLayer::ValueRelation:
        return new QComboBox( parent );

      case SkrVectorLayer::EditRange:
        // QSpinBox holds an int, so the wider whole-number types get the double box with no
        // decimals. A field that is not numeric falls back to a line edit.
        if ( field.type() == QVariant::Int )
          return new QSpinBox( parent );
        if ( attributeEditorIsNumeric( field.type() ) )
          return new QDoubleSpinBox( parent );
        return new QLineEdit( parent );

      case SkrVectorLayer::SliderRange:
      case SkrVectorLayer::DialRange:
        // A slider has no position for text, so fields that are not numeric get a line edit here
        // as well.
        if ( !attributeEditorIsNumeric( field.type() ) )
          return new QLineEdit( parent );
        if ( type == SkrVectorLayer::DialRange )
          return new QDial( parent );
        return new QSlider( Qt::Horizontal, parent );

      case SkrVectorLayer::CheckBox:
        return new QCheckBox( parent );

      case SkrVectorLayer::FileName:
      {
        QWidget *container = new QWidget( parent );
        QHBoxLayout *layout = new QHBoxLayout( container );
        layout->setContentsMargins( 0, 0, 0, 0 );
        QLineEdit *le = new QLineEdit( container );
        le->setObjectName( QStringLiteral( "skrFileNameEdit" ) );
        QPushButton *button = new QPushButton( QStringLiteral( "..." ), container );
        button->setObjectName( QStringLiteral( "skrFileNameButton" ) );
        layout->addWidget( le );
        layout->addWidget( button );
        // Focus given to the container goes to the line edit, where typing is expected.
        container->setFocusProxy( le );
        // The dialog opens in the folder of the present path. Cancelling gives an empty name, and
        // the text then stays as it was.
        QObject::connect( button, &QPushButton::clicked, le, [le]
        {
          const QString fileName = QFileDialog::getOpenFileName( le->window(), QObject::tr( "Select a file" ), QFileInfo( le->text() ).absolutePath() );
          if ( !fileName.isEmpty() )
            le->setText( QDir::toNativeSeparators( fileName ) );
        } );
        return container;
      }

      case SkrVectorLayer::TextEdit:
        return new QPlainTextEdit( parent );

      case SkrVectorLayer::Calendar:
        if ( field.type() == QVariant::DateTime )
          return new QDateTimeEdit( parent );
        return new QDateEdit( parent );

      // createAttributeEditor() turns hidden fields away earlier; null here keeps a direct call
      // from making a widget.
      case SkrVectorLayer::Hidden:
        return nullptr;

      case SkrVectorLayer::LineEdit:
      case SkrVectorLayer::UniqueValuesEditable:
      case SkrVectorLayer::Immutable:
      case SkrVectorLayer::UuidGenerator:
        break;
    }
    Q_UNUSED( vl )
    Q_UNUSED( idx )
    return new QLineEdit( parent );
  }
}

// Read from the settings on each call, so writing and recognising null use the same current text.
// Without a setting it is NULL.
QString SkrAttributeEditor::nullText()
{
  return QSettings().value( QStringLiteral( "skerry/nullValue" ), QStringLiteral( "NULL" ) ).toString();
}

// Turns a value into the field's type. True means that result holds the value or a typed null.
// False means refused, with the reason stored where the caller asked for one; result may have been
// overwritten by then, so it must not be used.
bool SkrAttributeEditor::convertToFieldType( const QVariant &value, QVariant::Type type, QVariant &result, const QString &dateFormat, QString *reason )
{
  auto refuse = [reason]( const QString &why )
  {
    if ( reason )
      *reason = why;
    return false;
  };
  // The null keeps the field's type, so code that looks at the type still sees the right one.
  if ( value.isNull() )
  {
    result = QVariant( type );
    return true;
  }

  // Values that are not text skip the parsing below: one of the right type is passed through and
  // others are converted by QVariant. Dates going into a text field are formatted here, so that
  // they follow the layer's date format.
  if ( value.type() != QVariant::String )
  {
    QVariant converted = value;
    if ( value.type() == type || type == QVariant::Invalid )
    {
      result = value;
      return true;
    }
    if ( type == QVariant::String && ( value.type() == QVariant::Date || value.type() == QVariant::DateTime ) )
    {
      result = value.type() == QVariant::Date ? value.toDate().toString( dateFormat.isEmpty() ? QStringLiteral( "yyyy-MM-dd" ) : dateFormat )
               : value.toDateTime().toString( Qt::ISODate );
      return true;
    }
    if ( converted.convert( static_cast<int>( type ) ) )
    {
      result = converted;
      return true;
    }
    return refuse( QObject::tr( "The value cannot be taken as a value of type %1." ).arg( QString::fromLatin1( QVariant::typeToName( type ) ) ) );
  }

  const QString text = value.toString();
  // The null text means null for text fields too. Blank text means null for the other types, while
  // a text field keeps it, since an empty string is a value of its own there.
  if ( text == nullText() || ( text.trimmed().isEmpty() && type != QVariant::String && type != QVariant::Invalid ) )
  {
    result = QVariant( type );
    return true;
  }

  // Surrounding spaces are ignored when parsing, but the default branch stores the untrimmed text,
  // so a text field keeps its spaces.
  const QString trimmed = text.trimmed();
  bool ok = true;
  switch ( type )
  {
    case QVariant::Int:
      // The parse fails on fractions and on overflow: "12.5" and "3000000000" are both refused for
      // an Int field, not cut down to fit.
      result = trimmed.toInt( &ok );
      break;
    case QVariant::UInt:
      result = trimmed.toUInt( &ok );
      break;
    case QVariant::LongLong:
      result = trimmed.toLongLong( &ok );
      break;
    case QVariant::ULongLong:
      result = trimmed.toULongLong( &ok );
      break;
    case QVariant::Double:
    {
      double d = trimmed.toDouble( &ok );
      if ( !ok )
      {
        // A decimal comma is tried only after the plain parse fails: "3,5" becomes 3.5. Since each
        // comma is replaced, "1,234.5" becomes "1.234.5" and is refused.
        QString withPoint = trimmed;
        withPoint.replace( QLatin1Char( ',' ), QLatin1Char( '.' ) );
        d = withPoint.toDouble( &ok );
      }
      result = d;
      break;
    }
    case QVariant::Bool:
    {
      // Case does not matter, so "TRUE" is true; other words, such as "yes", are refused.
      const QString lower = trimmed.toLower();
      if ( lower == QLatin1String( "1" ) || lower == QLatin1String( "true" ) )
        result = true;
      else if ( lower == QLatin1String( "0" ) || lower == QLatin1String( "false" ) )
        result = false;
      else
        ok = false;
      break;
    }
    case QVariant::Date:
    {
      // The ISO form is tried first, and the layer's format is used where that fails, so a text
      // that fits both is read as ISO.
      QDate d = QDate::fromString( trimmed, Qt::ISODate );
      if ( !d.isValid() && !dateFormat.isEmpty() )
        d = QDate::fromString( trimmed, dateFormat );
      ok = d.isValid();
      result = d;
      break;
    }
    case QVariant::DateTime:
    {
      const QDateTime dt = QDateTime::fromString( trimmed, Qt::ISODate );
      ok = dt.isValid();
      result = dt;
      break;
    }
    case QVariant::Time:
    {
      const QTime t = QTime::fromString( trimmed, Qt::ISODate );
      ok = t.isValid();
      result = t;
      break;
    }
    default:
      result = text;
      break;
  }
  if ( ok )
    return true;
  // Chooses the reason by type, so that the user learns what kind of text the field would take.
  switch ( type )
  {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
      return refuse( QObject::tr( "'%1' is not a whole number within the range of the field: it holds whole numbers only, and the text is not changed into one." ).arg( trimmed ) );
    case QVariant::Double:
      return refuse( QObject::tr( "'%1' is not a number." ).arg( trimmed ) );
    case QVariant::Bool:
      return refuse( QObject::tr( "'%1' is neither true nor false (nor 1 or 0)." ).arg( trimmed ) );
    case QVariant::Date:
    case QVariant::DateTime:
    case QVariant::Time:
      return refuse( QObject::tr( "'%1' is not a date or time of the form the field takes." ).arg( trimmed ) );
    default:
      return refuse( QObject::tr( "'%1' cannot be taken." ).arg( trimmed ) );
  }
}

// Gives null for a missing layer, an unknown field or a hidden one. A widget passed in as editor
// is prepared and returned itself; otherwise a new one is made as a child of parent.
QWidget *SkrAttributeEditor::createAttributeEditor( QWidget *parent, QWidget *editor, SkrVectorLayer *vl, int idx, const QVariant &value )
{
  if ( !vl || !vl->pendingFields().contains( idx ) )
    return nullptr;

  const SkrField field = vl->pendingFields().value( idx );
  const SkrVectorLayer::EditType type = vl->editType( idx );
  if ( type == SkrVectorLayer::Hidden )
  {
    // A form's widget is hidden and not deleted, because it belongs to the form.
    if ( editor )
      editor->hide();
    return nullptr;
  }

  QWidget *widget = editor ? editor : attributeEditorMake( parent, vl, idx, field, type );
  if ( !widget )
    return nullptr;
  attributeEditorPrepare( widget, vl, idx, field, type );
  setValue( widget, vl, idx, value );
  return widget;
}

// Shows a value in a widget, choosing by the widget's class and not by the edit type, since a form
// may supply another kind of widget. Returns false when there is no widget or layer, or the class
// is not handled.
bool SkrAttributeEditor::setValue( QWidget *widget, SkrVectorLayer *vl, int idx, const QVariant &value )
{
  if ( !widget || !vl )
    return false;
  const SkrField field = vl->pendingFields().value( idx );
  const SkrVectorLayer::EditType type = static_cast<SkrVectorLayer::EditType>( widget->property( SKR_EDITOR_TYPE ).isValid()
                                        ? widget->property( SKR_EDITOR_TYPE ).toInt() : vl->editType( idx ) );

  if ( QComboBox *cb = qobject_cast<QComboBox *>( widget ) )
  {
    int index = -1;
    for ( int i = 0; i < cb->count(); ++i )
    {
      const QVariant data = cb->itemData( i );
      // Null matches null alone, so an empty string is not taken for it. Other values are compared
      // as text, so an Int 5 finds an entry stored as a LongLong 5. The first match wins.
      if ( data.isNull() == value.isNull() && ( value.isNull() || data.toString() == value.toString() ) )
      {
        index = i;
        break;
      }
    }
    if ( index < 0 )
    {
      // a value the list does not offer stays as it is, shown as itself
      cb->addItem( attributeEditorText( value ), value );
      index = cb->count() - 1;
    }
    cb->setCurrentIndex( index );
    return true;
  }

  if ( QCheckBox *checkBox = qobject_cast<QCheckBox *>( widget ) )
  {
    if ( value.isNull() )
    {
      // null is a state of its own, so that showing it writes nothing back
      checkBox->setTristate( true );
      checkBox->setCheckState( Qt::PartiallyChecked );
      return true;
    }
    const QPair<QString, QString> states = vl->checkedState( idx );
    bool checked = value.toString() == states.first;
    // A Bool is taken by its own value, because its text "true" need not be the text the layer
    // uses for checked.
    if ( value.type() == QVariant::Bool )
      checked = value.toBool();
    checkBox->setCheckState( checked ? Qt::Checked : Qt::Unchecked );
    return true;
  }

  if ( QSpinBox *sb = qobject_cast<QSpinBox *>( widget ) )
  {
    bool ok = false;
    const int v = value.toInt( &ok );
    sb->setValue( value.isNull() || !ok ? sb->property( SKR_NULL_SENTINEL ).toInt() : v );
    return true;
  }

  if ( QDoubleSpinBox *dsb = qobject_cast<QDoubleSpinBox *>( widget ) )
  {
    bool ok = false;
    const double v = value.toDouble( &ok );
    dsb->setValue( value.isNull() || !ok ? dsb->property( SKR_NULL_SENTINEL ).toDouble() : v );
    return true;
  }

  if ( QAbstractSlider *slider = qobject_cast<QAbstractSlider *>( widget ) )
  {
    if ( slider->property( SKR_SLIDER_REAL ).toBool() )
    {
      const double step = slider->property( SKR_SLIDER_STEP ).toDouble();
      // Reverses the slider scale: with a minimum of 0 and a step of 0.1, the value 0.3 belongs at
      // position 3. The division gives slightly less than 3, so the result is rounded; cutting it
      // off would give 2.
      const double position = ( value.toDouble() - slider->property( SKR_SLIDER_MIN ).toDouble() ) / step;
      slider->setValue( static_cast<int>( std::lround( std::max( 0.0, std::min( position, 1e6 ) ) ) ) );
    }
    else
    {
      slider->setValue( value.toInt() );
    }
    // Set after the position, to replace the tooltip of valueChanged: 0.34 in steps of 0.1 sits at
    // position 3, yet the tooltip shows 0.34. It is also needed when the position does not change
    // and no signal comes.
    slider->setToolTip( SkrShownText::toolTip( value.toString() ) );
    return true;
  }

  if ( QDateTimeEdit *dte = qobject_cast<QDateTimeEdit *>( widget ) )
  {
    if ( value.isNull() )
    {
      // The minimum date is how this editor holds null; retrieveValue() reads it back as such.
      dte->setDate( dte->minimumDate() );
      return true;
    }
    if ( value.type() == QVariant::DateTime )
    {
      dte->setDateTime( value.toDateTime() );
      return true;
    }
    QDate date = value.toDate();
    // A text field may hold its date in the layer's format, which toDate() need not understand.
    if ( !date.isValid() )
      date = QDate::fromString( value.toString(), vl->dateFormat( idx ) );
    dte->setDate( date.isValid() ? date : QDate::currentDate() );
    return true;
  }

  // attributeEditorMake() makes no bare calendar, so one found here was supplied by the caller, as
  // by a form.
  if ( QCalendarWidget *cw = qobject_cast<QCalendarWidget *>( widget ) )
  {
    QDate date = value.toDate();
    if ( !date.isValid() )
      date = QDate::fromString( value.toString(), vl->dateFormat( idx ) );
    cw->setSelectedDate( date.isValid() ? date : QDate::currentDate() );
    return true;
  }

  if ( QPlainTextEdit *pte = qobject_cast<QPlainTextEdit *>( widget ) )
  {
    pte->setPlainText( attributeEditorText( value ) );
    return true;
  }

  if ( QTextEdit *te = qobject_cast<QTextEdit *>( widget ) )
  {
    // Set as plain text, so that markup in the value is shown literally and comes back unchanged
    // through toPlainText().
    te->setPlainText( attributeEditorText( value ) );
    return true;
  }

  if ( QLineEdit *le = attributeEditorLineEdit( widget ) )
  {
    // An identifier is made only where there is none; an existing one is shown and so kept. The
    // new one reaches the layer when retrieveValue() reads the line edit.
    if ( type == SkrVectorLayer::UuidGenerator && ( value.isNull() || value.toString().isEmpty() ) )
      le->setText( QUuid::createUuid().toString() );
    else
      le->setText( attributeEditorText( value ) );
    // Shows the beginning of a text longer than the edit, where Qt would otherwise scroll to its
    // end.
    le->setCursorPosition( 0 );
    return true;
  }

  Q_UNUSED( field )
  return false;
}

// Reads the widget's state as a raw value, converts it to the field's type and asks the layer
// whether it accepts it. The caller's value is assigned only on success. Of the false results,
// only a refused value comes with a reason; the others mean that there was nothing to take.
bool SkrAttributeEditor::retrieveValue( QWidget *widget, SkrVectorLayer *vl, int idx, QVariant &value, QString *reason )
{
  if ( !widget || !vl || !vl->pendingFields().contains( idx ) )
    return false;

  const SkrField field = vl->pendingFields().value( idx );
  const SkrVectorLayer::EditType type = static_cast<SkrVectorLayer::EditType>( widget->property( SKR_EDITOR_TYPE ).isValid()
                                        ? widget->property( SKR_EDITOR_TYPE ).toInt() : vl->editType( idx ) );
  if ( type == SkrVectorLayer::Immutable || type == SkrVectorLayer::Hidden )
    return false;

  const QString dateFormat = vl->dateFormat( idx );
  QVariant raw;

  if ( QComboBox *cb = qobject_cast<QComboBox *>( widget ) )
  {
    // In an editable list, typed text that differs from the current entry is taken as text and
    // converted below. Otherwise the entry's data counts: with label "Road" and data 3, choosing
    // it gives 3.
    if ( cb->isEditable() && ( cb->currentIndex() < 0 || cb->currentText() != cb->itemText( cb->currentIndex() ) ) )
      raw = cb->currentText();
    else if ( cb->currentIndex() >= 0 )
      raw = cb->itemData( cb->currentIndex() );
    else
      return false;
  }
  else if ( QCheckBox *checkBox = qobject_cast<QCheckBox *>( widget ) )
  {
    // The third state is how setValue() shows null, so an untouched box gives null back.
    if ( checkBox->checkState() == Qt::PartiallyChecked )
    {
      raw = QVariant();
    }
    else
    {
      const QPair<QString, QString> states = vl->checkedState( idx );
      // The layer's text for the state goes through the conversion below, so "1" becomes the
      // number 1 in an Int field.
      raw = checkBox->isChecked() ? states.first : states.second;
    }
  }
  else if ( QSpinBox *sb = qobject_cast<QSpinBox *>( widget ) )
  {
    const QVariant sentinel = sb->property( SKR_NULL_SENTINEL );
    raw = sentinel.isValid() && sb->value() == sentinel.toInt() ? QVariant() : QVariant( sb->value() );
  }
  else if ( QDoubleSpinBox *dsb = qobject_cast<QDoubleSpinBox *>( widget ) )
  {
    const QVariant sentinel = dsb->property( SKR_NULL_SENTINEL );
    if ( sentinel.isValid() && dsb->value() <= sentinel.toDouble() )
      raw = QVariant();
    else if ( field.type() == QVariant::LongLong )
      raw = static_cast<qlonglong>( std::llround( dsb->value() ) );
    else
      raw = dsb->value();
  }
  else if ( QAbstractSlider *slider = qobject_cast<QAbstractSlider *>( widget ) )
  {
    if ( slider->property( SKR_SLIDER_REAL ).toBool() )
      raw = slider->property( SKR_SLIDER_MIN ).toDouble() + slider->value() * slider->property( SKR_SLIDER_STEP ).toDouble();
    else
      raw = slider->value();
  }
  else if ( QDateTimeEdit *dte = qobject_cast<QDateTimeEdit *>( widget ) )
  {
    // The same test as in NullDateCalendarPage: the minimum date means null only where a special
    // text is set.
    if ( dte->date() <= dte->minimumDate() && !dte->specialValueText().isEmpty() )
      raw = QVariant();
    else if ( field.type() == QVariant::DateTime )
      raw = dte->dateTime();
    else if ( field.type() == QVariant::Date )
      raw = dte->date();
    else
      raw = dte->date().toString( dateFormat );
  }
  else if ( QCalendarWidget *cw = qobject_cast<QCalendarWidget *>( widget ) )
  {
    raw = field.type() == QVariant::Date ? QVariant( cw->selectedDate() ) : QVariant( cw->selectedDate().toString( dateFormat ) );
  }
  else if ( QPlainTextEdit *pte = qobject_cast<QPlainTextEdit *>( widget ) )
  {
    raw = pte->toPlainText();
  }
  else if ( QTextEdit *te = qobject_cast<QTextEdit *>( widget ) )
  {
    raw = te->toPlainText();
  }
  else if ( QLineEdit *le = attributeEditorLineEdit( widget ) )
  {
    raw = le->text();
  }
  else
  {
    return false;
  }

  // the text as the field's type, then as the layer stores it: what the layer would refuse
  // is refused here, before anything is written
  QVariant converted;
  QString why;
  // The layer is asked only once the conversion has succeeded, and it is given the converted
  // value, not the raw text.
  if ( !convertToFieldType( raw, field.type(), converted, dateFormat, &why ) || !vl->acceptsValue( idx, converted, why ) )
  {
    if ( reason )
      *reason = QObject::tr( "The value of field %1 was refused: %2" ).arg( field.name(), why );
    return false;
  }
  value = converted;
  return true;
}
