#ifndef SKRRASTERCALCDIALOG_H
#define SKRRASTERCALCDIALOG_H

#include <QDialog>
#include <QMap>
#include <QVector>

#include "ui_skrrastercalcdialog.h"

#include "skrrastercalculatorentry.h"
#include "skrrectangle.h"

/**
 * Collects what the raster calculator needs: an expression over the bands of the loaded
 * GDAL rasters, the output file and format, its extent and size, and whether the result
 * joins the project. The bands are offered as references ("name@n", quoted where the name
 * would not read as one); OK stays off until the expression parses and the output can be
 * written and is none of the inputs, and an existing output is replaced only when the user
 * agrees.
 */
class SkrRasterCalcDialog : public QDialog, public Ui::SkrRasterCalcDialogBase
{
    Q_OBJECT

  public:
    SkrRasterCalcDialog( QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );

    QString expressionText() const;
    //! The output file, with the format's extension added when it has none.
    QString outputFilePath() const;
    //! The GDAL short name of the chosen format.
    QString outputDriverName() const;
    bool addResultToProjectChecked() const;
    //! The bands the expression reads, from its parsed tree; empty when it does not parse.
    QVector<SkrRasterCalculatorEntry> entriesUsedInExpression() const;
    SkrRectangle outputExtent() const;
    int outputColumnCount() const;
    int outputRowCount() const;

  private slots:
    void on_mOutputLayerPushButton_clicked();
    void on_mRasterBandsListWidget_itemDoubleClicked( QListWidgetItem *item );
    void on_mButtonBox_accepted();
    void on_mCurrentLayerExtentButton_clicked();
    void on_mExpressionTextEdit_textChanged();
    void on_mOutputLayerLineEdit_textChanged( const QString &text );
    void setAcceptButtonState();

    void on_mPlusPushButton_clicked();
    void on_mMinusPushButton_clicked();
    void on_mMultiplyPushButton_clicked();
    void on_mDividePushButton_clicked();
    void on_mSqrtButton_clicked();
    void on_mCosButton_clicked();
    void on_mSinButton_clicked();
    void on_mASinButton_clicked();
    void on_mExpButton_clicked();
    void on_mTanButton_clicked();
    void on_mACosButton_clicked();
    void on_mATanButton_clicked();
    void on_mOpenBracketPushButton_clicked();
    void on_mCloseBracketPushButton_clicked();
    void on_mLessButton_clicked();
    void on_mGreaterButton_clicked();
    void on_mEqualButton_clicked();
    void on_mLesserEqualButton_clicked();
    void on_mGreaterEqualButton_clicked();
    void on_mAndButton_clicked();
    void on_mOrButton_clicked();

  private:
    void fillOutputFormatList();
    void fillRasterBandList();
    bool checkExpression() const;
    bool checkOutputPath() const;
    //! Whether the output file is the source of one of the offered layers.
    bool outputIsInput() const;
    void insert( const QString &text );

    QMap<QString, QString> mDriverExtensions;
    QVector<SkrRasterCalculatorEntry> mRasterBandEntries;
};

#endif // SKRRASTERCALCDIALOG_H
