/*
 * Builds and runs the form in which the attributes of one feature are edited. The constructor
 * loads the layer's own form or generates one, ties an editor to each field it can, sets up the
 * buttons and runs the form's Python init function. On OK, accept() reads all editors first and
 * changes the feature only if no value was refused. The form is a separate QDialog that can be
 * destroyed before this object, so its destroyed signal leads to dialogDestroyed(), which clears
 * the pointer and ends this object too.
 */
#include "skrattributedialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSettings>
#include "skrdesignerform.h"
#include <QVBoxLayout>

#include "skerryapp.h"
#include "skrattributeeditor.h"
#include "skrexpression.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmapcanvasitem.h"
#include "skrmessagelog.h"
#include "skrpythonrunner.h"
#include "skrshowntext.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

// Shared by all dialogs and only counted up, so that several open forms get different Python
// variable names.
int SkrAttributeDialog::sNextFormNumber = 0;

namespace
{
  /**
   * \a text as a Python string literal that stays one: letters, digits and a few plain
   * characters as they are, everything else (quotes, backslashes, line breaks) escaped.
   */
  QString attributeDialogPythonString( const QString &text )
  {
    QString literal = QStringLiteral( "'" );
    // Whole code points are needed here: in UTF-16 a character above 0xffff is two units, but it
    // must become one escape of eight digits.
    const QVector<uint> codePoints = text.toUcs4();
    for ( uint c : codePoints )
    {
      const bool plain = ( c >= 'a' && c <= 'z' ) || ( c >= 'A' && c <= 'Z' ) || ( c >= '0' && c <= '9' )
                         || c == '_' || c == '-' || c == '.' || c == ':' || c == ' ';
      if ( plain )
        literal += QChar( c );
      else if ( c <= 0xffff )
        literal += QStringLiteral( "\\u%1" ).arg( c, 4, 16, QLatin1Char( '0' ) );
      else
        literal += QStringLiteral( "\\U%1" ).arg( c, 8, 16, QLatin1Char( '0' ) );
    }
    literal += QLatin1Char( '\'' );
    return literal;
  }

  //! The text an expression field shows for \a value.
  QString attributeDialogValueText( const QVariant &value )
  {
    if ( !value.isValid() || value.isNull() )
      return QStringLiteral( "NULL" );
    switch ( value.type() )
    {
      case QVariant::Int:
      case QVariant::LongLong:
        return QString::number( value.toLongLong() );
      case QVariant::Double:
        // Six significant digits are shown, so 1234567.0 appears as 1.23457e+06.
        return QString::number( value.toDouble(), 'g', 6 );
      default:
        return value.toString();
    }
  }
}

// Returning early, for want of a feature, a provider or fields, leaves the object without a form;
// exec(), show() and accept() each check for that.
SkrAttributeDialog::SkrAttributeDialog( SkrVectorLayer *vl, SkrFeature *thepFeature, bool featureOwner )
  : mGeometryKeyPrefix( QStringLiteral( "/Windows/AttributeDialog/" ) )
  , mVectorLayer( vl )
  , mEditedFeature( thepFeature )
  , mOwnsFeature( featureOwner )
{
  if ( !mEditedFeature || !vl || !vl->dataProvider() )
    return;

  const SkrFieldMap &fields = vl->pendingFields();
  if ( fields.isEmpty() )
    return;

  // editors of some edit types read layers: the canvas must not be drawing them meanwhile
  if ( SkerryApp::instance() && SkerryApp::instance()->mapCanvas() )
    SkerryApp::instance()->mapCanvas()->stopRendering( true );

  const SkrAttributeMap attributes = mEditedFeature->attributeMap();
  QWidget *appWindow = SkerryApp::instance();

  QDialogButtonBox *buttonBox = nullptr;

  if ( !vl->editForm().isEmpty() )
  {
    QString error;
    QWidget *myWidget = SkrDesignerForm::load( vl->editForm(), appWindow, &error );
    // A form whose top widget is not a QDialog is deleted, and the generated form takes its place,
    // as it does when loading fails.
    mFormDialog = qobject_cast<QDialog *>( myWidget );
    if ( mFormDialog )
      buttonBox = myWidget->findChild<QDialogButtonBox *>();
    else if ( myWidget )
      delete myWidget;
    if ( !mFormDialog )
      SkrDebug( QStringLiteral( "The form %1 is not a dialog that can be read (%2); the generated form is used" ).arg( vl->editForm(), myWidget ? QStringLiteral( "no dialog" ) : error ) );
  }

  if ( mFormDialog )
  {
    // In a custom form a field belongs to the widget whose object name equals the field name.
    // Fields without such a widget get no editor, so accept() leaves their values unchanged.
    for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
    {
      const int idx = it.key();
      const QString name = fields.value( idx ).name();
      // An index unknown to the layer gives a default field with an empty name; searching for that
      // could pick up an unrelated widget.
      if ( name.isEmpty() )
        continue;
      QWidget *widget = mFormDialog->findChild<QWidget *>( name );
      if ( !widget )
        continue;

      SkrAttributeEditor::createAttributeEditor( mFormDialog, widget, vl, idx, it.value() );
      // An immutable field is passed over, so that an editable layer does not switch its editor
      // back on.
      if ( vl->editType( idx ) != SkrVectorLayer::Immutable )
        widget->setEnabled( vl->isEditable() );

      // Both lists grow together: entry i of one belongs to entry i of the other, and accept()
      // pairs them by position.
      mEditorFieldIndexes << idx;
      mEditorWidgets << widget;
    }

    evaluateExpressionFields();
  }
  else
  {
    mFormDialog = new QDialog( appWindow );
    mFormDialog->resize( 447, 343 );

    QGridLayout *gridLayout = new QGridLayout( mFormDialog );
    gridLayout->setSpacing( 6 );
    gridLayout->setContentsMargins( 2, 2, 2, 2 );
    gridLayout->setObjectName( QStringLiteral( "gridLayout" ) );

    QFrame *mFrame = new QFrame( mFormDialog );
    mFrame->setObjectName( QStringLiteral( "mFrame" ) );
    mFrame->setFrameShape( QFrame::NoFrame );
    mFrame->setFrameShadow( QFrame::Plain );
    gridLayout->addWidget( mFrame, 0, 0, 1, 1 );

    buttonBox = new QDialogButtonBox( mFormDialog );
    buttonBox->setObjectName( QStringLiteral( "buttonBox" ) );
    gridLayout->addWidget( buttonBox, 2, 0, 1, 1 );

    QVBoxLayout *frameLayout = new QVBoxLayout( mFrame );
    frameLayout->setContentsMargins( 0, 0, 0, 0 );

    QScrollArea *scrollArea = new QScrollArea( mFrame );
    scrollArea->setFrameShape( QFrame::NoFrame );
    scrollArea->setFrameShadow( QFrame::Plain );
    scrollArea->setWidgetResizable( true );
    frameLayout->addWidget( scrollArea );

    QFrame *innerFrame = new QFrame();
    innerFrame->setFrameShape( QFrame::NoFrame );
    innerFrame->setFrameShadow( QFrame::Plain );
    // QScrollArea expects the layout to be in place before setWidget(), which also takes ownership
    // of the frame.
    QGridLayout *innerLayout = new QGridLayout( innerFrame );
    scrollArea->setWidget( innerFrame );

    int row = 0;
    for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
    {
      const int idx = it.key();
      // The editor is created without a parent; adding it to the layout below makes it a child of
      // innerFrame. A field without an editor takes up no row.
      QWidget *editor = SkrAttributeEditor::createAttributeEditor( nullptr, nullptr, vl, idx, it.value() );
      if ( !editor )
        continue;

      QLabel *label = new QLabel( innerFrame );
      SkrShownText::setText( label, vl->attributeDisplayName( idx ) );
      innerLayout->addWidget( label, row, 0 );
      if ( vl->editType( idx ) != SkrVectorLayer::Immutable )
        editor->setEnabled( vl->isEditable() );
      innerLayout->addWidget( editor, row, 1 );
      label->setBuddy( editor );

      mEditorFieldIndexes << idx;
      mEditorWidgets << editor;
      ++row;
    }

    if ( !mEditorWidgets.isEmpty() && mEditorWidgets.first() )
      mEditorWidgets.first()->setFocus( Qt::OtherFocusReason );
  }

  if ( mFormDialog->objectName().isEmpty() )
    mFormDialog->setObjectName( QStringLiteral( "SkrAttributeDialogBase" ) );
  if ( mFormDialog->windowTitle().isEmpty() )
    mFormDialog->setWindowTitle( tr( "Attributes - %1" ).arg( vl->name() ) );

  if ( buttonBox )
  {
    // Buttons that came with a custom form are dropped, so that OK exists only while the layer can
    // be edited.
    buttonBox->clear();
    if ( vl->isEditable() )
    {
      buttonBox->setStandardButtons( QDialogButtonBox::Ok | QDialogButtonBox::Cancel );
      // OK takes the values and ends the dialog, or says what was refused and keeps it open
      connect( buttonBox, &QDialogButtonBox::accepted, this, &SkrAttributeDialog::accept );
    }
    else
    {
      buttonBox->setStandardButtons( QDialogButtonBox::Cancel );
    }
    // Cancel goes straight to the form and bypasses accept(), so the typed values never reach the
    // feature.
    connect( buttonBox, &QDialogButtonBox::rejected, mFormDialog, &QDialog::reject );
  }

  QMetaObject::connectSlotsByName( mFormDialog );
  connect( mFormDialog, &QObject::destroyed, this, &SkrAttributeDialog::dialogDestroyed );

  // The init function runs this late because it may use the finished form, with its editors and
  // buttons in place and its destruction already watched.
  const QString init = vl->editFormInit().trimmed();
  if ( !init.isEmpty() )
    runInitFunction( init );

  restoreDialogGeometry();
}

SkrAttributeDialog::~SkrAttributeDialog()
{
  // Set before the form is deleted, so that dialogDestroyed() does not schedule a second deletion
  // of this object.
  mDestroying = true;
  if ( mFormHighlight )
  {
    mFormHighlight->hide();
    delete mFormHighlight;
    mFormHighlight = nullptr;
  }

  if ( mOwnsFeature )
  {
    delete mEditedFeature;
    mEditedFeature = nullptr;
  }

  // The size and position can be read only while the form exists, so this comes before its
  // deletion.
  saveDialogGeometry();

  // its destruction runs dialogDestroyed()
  delete mFormDialog;
}

// A line edit whose name starts with "expr_" holds an expression as its text, and the result
// overwrites it. This can therefore run only once per form: a second run would take the result for
// the expression.
void SkrAttributeDialog::evaluateExpressionFields()
{
  const QList<QLineEdit *> lineEdits = mFormDialog->findChildren<QLineEdit *>();
  for ( QLineEdit *le : lineEdits )
  {
    if ( !le->objectName().startsWith( QLatin1String( "expr_" ) ) )
      continue;

    le->setReadOnly( true );
    SkrExpression exp( le->text() );
    // Written in advance, so that it stays in the field when the expression cannot be parsed.
    le->setText( tr( "Error" ) );
    if ( exp.hasParserError() )
      continue;

    // The geometry is fetched from the layer only if an expression needs it and the feature has
    // none. It is copied into the edited feature, since f ends with this block, and later
    // expressions find it there.
    if ( !mEditedFeature->geometry() && exp.needsGeometry() )
    {
      SkrFeature f;
      if ( mVectorLayer->featureAtId( mEditedFeature->id(), f, true, false ) && f.geometry() )
        mEditedFeature->setGeometry( *f.geometry() );
    }

    const QVariant value = exp.evaluate( mEditedFeature, mVectorLayer->pendingFields() );
    if ( exp.hasEvalError() )
      le->setText( tr( "Error: %1" ).arg( exp.evalErrorString() ) );
    else
      le->setText( attributeDialogValueText( value ) );
  }
}

void SkrAttributeDialog::runInitFunction( const QString &function )
{
  // the name goes into Python code: only a dotted name may, never anything that could be code
  if ( !SkrPythonRunner::isDottedName( function ) )
  {
    SkrMessageLog::logMessage( tr( "The form init function \"%1\" of %2 is not a Python name; the form opens without it." )
                               .arg( function, mVectorLayer->name() ),
                               tr( "Python" ), SkrMessageLog::WARNING );
    return;
  }

  // the function came with the layer's style or project: it runs as far as those files are trusted
  const QStringList codeSources = mVectorLayer->codeSources();
  // For "forms.parcel.setup" the module "forms.parcel" is imported first; a name without a dot
  // must already be known to Python. If the import fails, no form number is taken and the form
  // opens without the function.
  const int dot = function.lastIndexOf( QLatin1Char( '.' ) );
  if ( dot > 0 && !SkrPythonRunner::runFrom( codeSources, QStringLiteral( "import %1" ).arg( function.left( dot ) ) ) )
    return;

  mFormNumber = sNextFormNumber++;
  // The form is handed over as its address in memory and wrapped into a Python object under a
  // global name, which dialogDestroyed() removes again.
  SkrPythonRunner::runFrom( codeSources, QStringLiteral( "_skerry_featureform_%1 = wrapinstance( %2, QtGui.QDialog )" )
                        .arg( mFormNumber )
                        .arg( reinterpret_cast<quintptr>( mFormDialog ) ) );

  // the layer id and the feature id are values: a quoted literal and a number
  const QString call = QStringLiteral( "%1(_skerry_featureform_%2,%3,%4)" )
                       .arg( function )
                       .arg( mFormNumber )
                       .arg( attributeDialogPythonString( mVectorLayer->id() ) )
                       .arg( mEditedFeature->id() );
  // For form 3, layer id "roads_7" and feature 42, the call to setup reads
  // setup(_skerry_featureform_3,'roads_7',42).
  SkrDebug( QStringLiteral( "running featureForm init: %1" ).arg( call ) );
  SkrPythonRunner::runFrom( codeSources, call );
}

void SkrAttributeDialog::accept()
{
  if ( !mFormDialog )
    return;
  // With nothing to write to, the form just closes as accepted and no editor is read.
  if ( !mVectorLayer || !mVectorLayer->isEditable() || !mEditedFeature )
  {
    mFormDialog->accept();
    return;
  }

  // every value first: one the layer would refuse keeps the form open with what was typed,
  // and none reaches the feature
  SkrAttributeMap values;
  QStringList refusals;
  QWidget *firstRefused = nullptr;
  for ( int i = 0; i < mEditorWidgets.size(); ++i )
  {
    QWidget *widget = mEditorWidgets.at( i );
    if ( !widget )
      continue;
    const int idx = mEditorFieldIndexes.at( i );
    QVariant value;
    QString reason;
    // There are three outcomes: a value is collected, a failure with a reason counts as a refusal,
    // and a failure without one leaves that field as it was.
    if ( SkrAttributeEditor::retrieveValue( widget, mVectorLayer, idx, value, &reason ) )
    {
      values.insert( idx, value );
    }
    else if ( !reason.isEmpty() )
    {
      refusals << reason;
      if ( !firstRefused )
        firstRefused = widget;
    }
  }

  if ( !refusals.isEmpty() )
  {
    // self has to be tested before mFormDialog, because mFormDialog is a member and must not be
    // read once this object is gone.
    const QPointer<SkrAttributeDialog> self( this );
    const QPointer<QWidget> focus( firstRefused );
    SkrShownText::warning( mFormDialog, tr( "Value refused" ), refusals.join( QLatin1Char( '\n' ) ) );
    // the form may have gone while the message was up
    if ( self && mFormDialog && focus )
      focus->setFocus( Qt::OtherFocusReason );
    return;
  }

  // Reached only when no editor gave a reason for refusal, so the feature receives all collected
  // values or none.
  for ( auto it = values.constBegin(); it != values.constEnd(); ++it )
    mEditedFeature->changeAttribute( it.key(), it.value() );
  mFormDialog->accept();
}

// Without a form the result is Accepted as well, so that value alone does not show that the user
// saw a form.
int SkrAttributeDialog::exec()
{
  if ( mFormDialog )
    return mFormDialog->exec();

  SkrDebug( QStringLiteral( "No dialog" ) );
  return QDialog::Accepted;
}

void SkrAttributeDialog::show()
{
  if ( !mFormDialog )
    return;
  // Closing the form deletes it, and dialogDestroyed() then schedules the deletion of this object.
  // After show() a caller must not count on the pointer once the form is closed.
  mFormDialog->setAttribute( Qt::WA_DeleteOnClose );
  mFormDialog->show();
  mFormDialog->raise();
  mFormDialog->activateWindow();
  mFormDialog->installEventFilter( this );
}

// The dialog takes ownership of the item and deletes the one before it. The check for the same
// pointer keeps it from deleting the item it is about to hold.
void SkrAttributeDialog::replaceHighlight( SkrMapCanvasItem *h )
{
  if ( mFormHighlight == h )
    return;
  delete mFormHighlight;
  mFormHighlight = h;
}

// Shows the highlight on the map only while the form is the active window, which matters when
// several forms are open. Returning false lets the form handle the event itself.
bool SkrAttributeDialog::eventFilter( QObject *obj, QEvent *event )
{
  if ( mFormHighlight && obj == mFormDialog )
  {
    if ( event->type() == QEvent::WindowActivate )
      mFormHighlight->show();
    else if ( event->type() == QEvent::WindowDeactivate )
      mFormHighlight->hide();
  }
  return false;
}

void SkrAttributeDialog::dialogDestroyed()
{
  if ( mFormNumber >= 0 )
  {
    // The name is removed so that Python keeps no wrapper around a destroyed form. It is looked up
    // first because the code that sets it may not have run.
    SkrPythonRunner::run( QStringLiteral( "if '_skerry_featureform_%1' in globals(): del _skerry_featureform_%1\n" ).arg( mFormNumber ) );
  }
  mFormDialog = nullptr;
  // This is a slot called from within the form's destruction, so the object is deleted later, from
  // the event loop, and not in the middle of the signal.
  if ( !mDestroying )
    deleteLater();
}

void SkrAttributeDialog::saveDialogGeometry()
{
  if ( !mFormDialog )
    return;
  QSettings settings;
  settings.setValue( mGeometryKeyPrefix + QStringLiteral( "geometry" ), mFormDialog->saveGeometry() );
}

void SkrAttributeDialog::restoreDialogGeometry()
{
  if ( !mFormDialog )
    return;
  QSettings settings;
  // With nothing stored the array is empty and restoreGeometry() changes nothing, so a generated
  // form keeps its size of 447 by 343.
  mFormDialog->restoreGeometry( settings.value( mGeometryKeyPrefix + QStringLiteral( "geometry" ), QByteArray() ).toByteArray() );
}

