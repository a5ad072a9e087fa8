/*
 * Wraps the expression builder widget in a dialog and ties the OK button to the widget's verdict
 * on the text. The builder emits expressionParsed() after each check, and the slot of the same
 * name here switches the button.
 */
#include "skrexpressionbuilderdialog.h"

#include <QPushButton>
#include <QSettings>

#include "skrexpressionbuilderwidget.h"

SkrExpressionBuilderDialog::SkrExpressionBuilderDialog( SkrVectorLayer *layer, const QString &startText, QWidget *parent )
  : QDialog( parent )
{
  setupUi( this );
  connect( builder, &SkrExpressionBuilderWidget::expressionParsed, this, &SkrExpressionBuilderDialog::expressionParsed );
  // The layer comes first because loadFieldNames() reads the fields from it, and the fields come
  // before the text so that it is checked against them.
  builder->setLayer( layer );
  builder->loadFieldNames();
  builder->setExpressionText( startText );
  expressionParsed( builder->isExpressionValid() );

  QSettings settings;
  // With nothing stored the array is empty, and the dialog keeps its default size.
  restoreGeometry( settings.value( QStringLiteral( "/Windows/ExpressionBuilderDialog/geometry" ), QByteArray() ).toByteArray() );
}

SkrExpressionBuilderDialog::~SkrExpressionBuilderDialog() = default;

SkrExpressionBuilderWidget *SkrExpressionBuilderDialog::expressionBuilder()
{
  return builder;
}

QString SkrExpressionBuilderDialog::expressionText() const
{
  return builder->expressionText();
}

void SkrExpressionBuilderDialog::setExpressionText( const QString &text )
{
  builder->setExpressionText( text );
}

QPushButton *SkrExpressionBuilderDialog::okButton() const
{
  return buttonBox->button( QDialogButtonBox::Ok );
}

void SkrExpressionBuilderDialog::expressionParsed( bool isValid )
{
  okButton()->setEnabled( isValid );
}

void SkrExpressionBuilderDialog::done( int r )
{
  // accept() and reject() both end in done(), so the geometry is saved either way.
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/ExpressionBuilderDialog/geometry" ), saveGeometry() );
  QDialog::done( r );
}
