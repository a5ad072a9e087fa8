/*
 * Helps the user put together an expression from a tree of operators, fields and functions, and
 * checks it whenever the text changes. Tree entries carry their kind, the text to insert and their
 * help in data roles, which the selection and double-click handlers read. Inserting changes the
 * text and so runs on_txtExpressionString_textChanged(), which updates the status label and emits
 * expressionParsed(). The layer supplies field values and a preview, but names are checked against
 * mFields, so loadFieldNames() has to follow setLayer().
 */
#include "skrexpressionbuilderwidget.h"

#include <QListWidgetItem>
#include <QPushButton>
#include <QTreeWidgetItem>

#include "skrexpression.h"
#include "skrshowntext.h"
#include "skrvectorlayer.h"

namespace
{
  // what a tree entry is, in its Qt::UserRole data
  enum SkrBuilderItemKind
  {
    // This kind is 0, which toInt() also gives for missing role data, so an entry without data
    // counts as a group and inserts nothing.
    SkrBuilderGroup,
    SkrBuilderOperator,
    SkrBuilderField,
    SkrBuilderFunction
  };
  const int SkrBuilderKindRole = Qt::UserRole;
  const int SkrBuilderTextRole = Qt::UserRole + 1;
  const int SkrBuilderHelpRole = Qt::UserRole + 2;
  // A field stores its key in mFields here, a function its position in the list of built-in
  // functions, so the kind has to be checked before the number is used.
  const int SkrBuilderIndexRole = Qt::UserRole + 3;
  const int SkrBuilderSampleSize = 10;
}

SkrExpressionBuilderWidget::SkrExpressionBuilderWidget( QWidget *parent )
  : QWidget( parent )
{
  setupUi( this );
  // The on_ slots have no connect() here: setupUi() ties them to the widgets by name, so renaming
  // either side breaks the link.
  connect( expressionTree, &QTreeWidget::currentItemChanged, this, &SkrExpressionBuilderWidget::currentChanged );
  for ( QPushButton *button : operatorButtons->findChildren<QPushButton *>() )
    connect( button, &QPushButton::clicked, this, &SkrExpressionBuilderWidget::operatorButtonClicked );
  fillTree();
  btnLoadSample->setEnabled( false );
  btnLoadAll->setEnabled( false );
  on_txtExpressionString_textChanged();
}

SkrExpressionBuilderWidget::~SkrExpressionBuilderWidget() = default;

QTreeWidgetItem *SkrExpressionBuilderWidget::groupItem( const QString &name )
{
  // Groups are found by their shown text, so functions naming the same group share one entry. A
  // missing group is added at the end of the tree.
  for ( int i = 0; i < expressionTree->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *item = expressionTree->topLevelItem( i );
    if ( item->text( 0 ) == name )
      return item;
  }
  QTreeWidgetItem *item = new QTreeWidgetItem( expressionTree, QStringList( name ) );
  item->setData( 0, SkrBuilderKindRole, SkrBuilderGroup );
  QFont font = item->font( 0 );
  font.setBold( true );
  item->setFont( 0, font );
  return item;
}

void SkrExpressionBuilderWidget::fillTree()
{
  // This deletes the fields group too, so mFieldsGroup is not usable until it is set again below.
  expressionTree->clear();

  QTreeWidgetItem *operators = groupItem( tr( "Operators" ) );
  struct OperatorEntry
  {
    const char *text;
    const char *help;
  };
  // The table is static, so the help texts are only marked for translation here; tr() looks them
  // up when the entries are made.
  static const OperatorEntry entries[] =
  {
    { "+", QT_TR_NOOP( "Addition of two numbers." ) },
    { "-", QT_TR_NOOP( "Subtraction, or the negative of a number." ) },
    { "*", QT_TR_NOOP( "Multiplication." ) },
    { "/", QT_TR_NOOP( "Division (of two integers: the integer part)." ) },
    { "%", QT_TR_NOOP( "Remainder of a division." ) },
    { "^", QT_TR_NOOP( "Power." ) },
    { "||", QT_TR_NOOP( "Joins two strings." ) },
    { "=", QT_TR_NOOP( "Equal." ) },
    { "<>", QT_TR_NOOP( "Not equal." ) },
    { "<", QT_TR_NOOP( "Less than." ) },
    { ">", QT_TR_NOOP( "Greater than." ) },
    { "<=", QT_TR_NOOP( "Less than or equal." ) },
    { ">=", QT_TR_NOOP( "Greater than or equal." ) },
    { "LIKE", QT_TR_NOOP( "Matches a pattern: % stands for any text, _ for one character (case sensitive)." ) },
    { "ILIKE", QT_TR_NOOP( "As LIKE, ignoring case." ) },
    { "~", QT_TR_NOOP( "Searches a regular expression in the text." ) },
    { "IS", QT_TR_NOOP( "Equal, also for NULL: \"a\" IS NULL." ) },
    { "IS NOT", QT_TR_NOOP( "Not equal, also for NULL." ) },
    { "IN", QT_TR_NOOP( "One of a list: \"a\" IN (1, 2, 3)." ) },
    { "NOT IN", QT_TR_NOOP( "None of a list." ) },
    { "AND", QT_TR_NOOP( "Both conditions hold." ) },
    { "OR", QT_TR_NOOP( "One of the conditions holds." ) },
    { "NOT", QT_TR_NOOP( "The condition does not hold." ) },
    { "CASE", QT_TR_NOOP( "CASE WHEN condition THEN value [WHEN ...] [ELSE value] END" ) },
  };
  for ( const OperatorEntry &e : entries )
  {
    QTreeWidgetItem *item = new QTreeWidgetItem( operators, QStringList( QString::fromLatin1( e.text ) ) );
    item->setData( 0, SkrBuilderKindRole, SkrBuilderOperator );
    item->setData( 0, SkrBuilderTextRole, QStringLiteral( " %1 " ).arg( QString::fromLatin1( e.text ) ) );
    // The help is shown as HTML, so operators such as the less-than sign are escaped to keep them
    // from being read as tags.
    item->setData( 0, SkrBuilderHelpRole, QStringLiteral( "<h3>%1</h3><p>%2</p>" ).arg( QString::fromLatin1( e.text ).toHtmlEscaped(), tr( e.help ).toHtmlEscaped() ) );
  }

  // Made now, still empty, so that it stands between the operators and the function groups made
  // after it.
  mFieldsGroup = groupItem( tr( "Fields" ) );

  const QList<SkrExpression::FunctionDef> &functions = SkrExpression::BuiltinFunctions();
  for ( int i = 0; i < functions.count(); ++i )
  {
    const SkrExpression::FunctionDef &fd = functions.at( i );
    QTreeWidgetItem *item = new QTreeWidgetItem( groupItem( fd.mGroup ), QStringList( fd.mName ) );
    item->setData( 0, SkrBuilderKindRole, SkrBuilderFunction );
    // With parameters, the name is inserted up to the opening parenthesis, and the user types the
    // rest; with mParams 0 the bare name is inserted.
    item->setData( 0, SkrBuilderTextRole, fd.mParams == 0 ? fd.mName : fd.mName + QLatin1Char( '(' ) );
    item->setData( 0, SkrBuilderHelpRole, fd.mHelpText );
    item->setData( 0, SkrBuilderIndexRole, i );
  }
  expressionTree->expandItem( mFieldsGroup );
}

void SkrExpressionBuilderWidget::setLayer( SkrVectorLayer *layer )
{
  mLayer = layer;
}

void SkrExpressionBuilderWidget::loadFieldNames()
{
  loadFieldNames( mLayer ? mLayer->pendingFields() : SkrFieldMap() );
}

void SkrExpressionBuilderWidget::loadFieldNames( const SkrFieldMap &fields )
{
  mFields = fields;
  // takeChildren() only detaches the entries, so they have to be deleted here.
  qDeleteAll( mFieldsGroup->takeChildren() );
  for ( SkrFieldMap::const_iterator it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    QTreeWidgetItem *item = new QTreeWidgetItem( mFieldsGroup, QStringList( it.value().name() ) );
    item->setData( 0, SkrBuilderKindRole, SkrBuilderField );
    item->setData( 0, SkrBuilderTextRole, SkrExpression::quotedColumnRef( it.value().name() ) );
    item->setData( 0, SkrBuilderIndexRole, it.key() );
    // One arg() call fills both places in a single pass, so a field name that itself contains %2
    // stays intact. Qt's type name stands in when the field has no type name.
    item->setData( 0, SkrBuilderHelpRole, tr( "<h3>%1</h3><p>Field of type %2.</p><p>Double-click to add it; the values of the field are listed beside.</p>" )
                   .arg( it.value().name().toHtmlEscaped(), ( it.value().typeName().isEmpty() ? QString::fromLatin1( QVariant::typeToName( it.value().type() ) ) : it.value().typeName() ).toHtmlEscaped() ) );
  }
  expressionTree->expandItem( mFieldsGroup );
  // The text is unchanged, but its column names may now be known or unknown, so it is checked
  // again.
  on_txtExpressionString_textChanged();
}

int SkrExpressionBuilderWidget::currentFieldIndex() const
{
  const QTreeWidgetItem *item = expressionTree->currentItem();
  if ( !item || item->data( 0, SkrBuilderKindRole ).toInt() != SkrBuilderField )
    return -1;
  return item->data( 0, SkrBuilderIndexRole ).toInt();
}

void SkrExpressionBuilderWidget::fillFieldValues( int fieldIndex, int countLimit )
{
  // Old values go even when nothing can be loaded, as with the -1 that currentFieldIndex() returns
  // for entries that are not fields.
  mValueListWidget->clear();
  if ( !mLayer || !mFields.contains( fieldIndex ) )
    return;
  QList<QVariant> values;
  mLayer->uniqueValues( fieldIndex, values, countLimit );
  std::sort( values.begin(), values.end(), []( const QVariant & a, const QVariant & b )
  {
    if ( a.isNull() != b.isNull() )
      return a.isNull();
    bool na = false, nb = false;
    const double da = a.toDouble( &na );
    const double db = b.toDouble( &nb );
    if ( na && nb )
      return da < db;
    return a.toString() < b.toString();
  } );
  const QVariant::Type type = mFields.value( fieldIndex ).type();
  // The field's type decides on quoting, not the value: 12 from an integer field is listed bare,
  // 12 from a text field as a quoted string.
  const bool numeric = type == QVariant::Int || type == QVariant::LongLong || type == QVariant::UInt || type == QVariant::ULongLong || type == QVariant::Double;
  for ( const QVariant &v : qAsConst( values ) )
  {
    QString text;
    if ( v.isNull() )
      text = QStringLiteral( "NULL" );
    else if ( numeric )
      text = v.toString();
    else
      text = SkrExpression::quotedString( v.toString() );
    // A double-click inserts this text, so it is written as an expression literal; the tool tip
    // has the value without quotes.
    QListWidgetItem *item = new QListWidgetItem( text, mValueListWidget );
    item->setToolTip( SkrShownText::toolTip( v.isNull() ? QStringLiteral( "NULL" ) : v.toString() ) );
  }
}

QString SkrExpressionBuilderWidget::expressionText() const
{
  return txtExpressionString->toPlainText();
}

void SkrExpressionBuilderWidget::setExpressionText( const QString &expression )
{
  txtExpressionString->setPlainText( expression );
}

QString SkrExpressionBuilderWidget::statusText() const
{
  return lblStatus->text();
}

void SkrExpressionBuilderWidget::insertText( const QString &text )
{
  // The text goes in at the cursor and replaces a selection; the focus then returns to the editor
  // so that typing can go on.
  txtExpressionString->insertPlainText( text );
  txtExpressionString->setFocus();
}

QString SkrExpressionBuilderWidget::insertionText( const QTreeWidgetItem *item )
{
  if ( !item || item->data( 0, SkrBuilderKindRole ).toInt() == SkrBuilderGroup )
    return QString();
  return item->data( 0, SkrBuilderTextRole ).toString();
}

void SkrExpressionBuilderWidget::on_txtExpressionString_textChanged()
{
  const QString text = expressionText();
  QString message;
  bool valid = false;
  if ( text.trimmed().isEmpty() )
  {
    message = tr( "Enter an expression." );
  }
  else
  {
    SkrExpression exp( text );
    // The first check that fails supplies the message: parsing, then prepare() against the fields.
    // With no fields loaded prepare() is skipped, so column names are not checked.
    if ( exp.hasParserError() )
    {
      message = exp.parserErrorString();
    }
    else if ( !mFields.isEmpty() && !exp.prepare( mFields ) )
    {
      message = exp.evalErrorString();
    }
    else
    {
      valid = true;
      message = tr( "The expression is valid." );
      // a preview on the layer's first feature, when it evaluates
      if ( mLayer && !mFields.isEmpty() )
      {
        SkrFeature f;
        // This runs on each change of the text, so geometry is requested only when the expression
        // needs it and a single feature is read.
        mLayer->select( mLayer->pendingAllAttributesList(), SkrRectangle(), exp.needsGeometry(), false );
        if ( mLayer->nextFeature( f ) )
        {
          const QVariant v = exp.evaluate( &f );
          // An error here leaves the expression valid, since it may come from this feature's
          // values alone.
          if ( exp.hasEvalError() )
            message = tr( "The expression is valid; on the first feature: %1" ).arg( exp.evalErrorString() );
          else
            message = tr( "The expression is valid; on the first feature: %1" ).arg( v.isNull() ? QStringLiteral( "NULL" ) : v.toString() );
        }
      }
    }
  }
  // Stored before the signal below, so that a slot reading the state back gets the new one.
  mExpressionValid = valid;
  SkrShownText::setText( lblStatus, message );
  QPalette palette = lblStatus->palette();
  // The normal colour comes from the Text role because WindowText may still hold the dark red of
  // an earlier check.
  palette.setColor( QPalette::WindowText, valid ? palette.color( QPalette::Active, QPalette::Text ) : QColor( Qt::darkRed ) );
  lblStatus->setPalette( palette );
  emit expressionParsed( valid );
}

void SkrExpressionBuilderWidget::on_expressionTree_itemDoubleClicked( QTreeWidgetItem *item, int )
{
  const QString text = insertionText( item );
  if ( !text.isEmpty() )
    insertText( text );
}

void SkrExpressionBuilderWidget::on_mValueListWidget_itemDoubleClicked( QListWidgetItem *item )
{
  if ( item )
    insertText( QLatin1Char( ' ' ) + item->text() + QLatin1Char( ' ' ) );
}

void SkrExpressionBuilderWidget::on_btnLoadSample_clicked()
{
  fillFieldValues( currentFieldIndex(), SkrBuilderSampleSize );
}

void SkrExpressionBuilderWidget::on_btnLoadAll_clicked()
{
  fillFieldValues( currentFieldIndex(), -1 );
}

void SkrExpressionBuilderWidget::currentChanged( QTreeWidgetItem *current, QTreeWidgetItem * )
{
  txtHelpText->setHtml( current ? current->data( 0, SkrBuilderHelpRole ).toString() : QString() );
  const bool field = current && current->data( 0, SkrBuilderKindRole ).toInt() == SkrBuilderField;
  btnLoadSample->setEnabled( field && mLayer );
  btnLoadAll->setEnabled( field && mLayer );
  // Values of the previous entry are removed; a field then loads its sample at once, without a
  // click on the button.
  mValueListWidget->clear();
  if ( field )
    fillFieldValues( currentFieldIndex(), SkrBuilderSampleSize );
}

void SkrExpressionBuilderWidget::operatorButtonClicked()
{
  QPushButton *button = qobject_cast<QPushButton *>( sender() );
  if ( !button )
    return;
  // Qt marks a button's shortcut letter with an ampersand inside text(), so &AND has to become AND
  // before it is inserted.
  const QString text = button->text().remove( QLatin1Char( '&' ) );
  // Parentheses go in without blanks, while other operators get one on each side.
  if ( text == QLatin1String( "(" ) || text == QLatin1String( ")" ) )
    insertText( text );
  else
    insertText( QStringLiteral( " %1 " ).arg( text ) );
}
