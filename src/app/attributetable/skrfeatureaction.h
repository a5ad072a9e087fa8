#ifndef SKRFEATUREACTION_H
#define SKRFEATUREACTION_H

#include <QAction>
#include <QMap>
#include <QVariant>

#include "skrfeature.h"

class SkrAttributeDialog;
class SkrHighlight;
class SkrVectorLayer;

/**
 * An action bound to one feature of one vector layer: the one road by which a layer
 * action runs on a feature, a feature's form is shown or edited, and a new feature gets
 * its attributes and joins its layer.
 *
 * The feature is the caller's, held by reference: the caller keeps it alive while the
 * action lives, and addFeature() and editFeature() change it in place. The action's text
 * is the name of the edit command it makes.
 */
class SkrFeatureAction : public QAction
{
    Q_OBJECT

  public:
    /**
     * An action named \a name on \a feature of \a layer. \a action is the index of the
     * layer action that execute() runs (-1: none), \a defaultAttr the index of the
     * attribute that action uses as the current field (-1: none).
     */
    SkrFeatureAction( const QString &name, SkrFeature &feature, SkrVectorLayer *layer, int action = -1,
                      int defaultAttr = -1, QObject *parent = nullptr );

  public slots:
    //! Runs the layer action on the feature.
    void execute();
    //! Shows a copy of the feature in its form without blocking; the form takes over \a highlight. False without a layer.
    bool viewFeatureForm( SkrHighlight *highlight );
    bool viewFeatureForm();
    /**
     * Runs the feature's form modally; on an editable layer the changed values are
     * written inside an edit command named after the action. True when accepted.
     */
    bool editFeature();
    /**
     * Fills the feature's attributes with defaults (or the values used last, when
     * "/skerry/digitizing/reuseLastValues" is set), lets the user complete them in the
     * form unless "/skerry/digitizing/disable_enter_attribute_values_dialog" is set, and
     * adds the feature to the layer inside an edit command. False when not added.
     */
    bool addFeature();

  public:
    //! Forgets the values remembered for reuse (all layers).
    static void clearLastValues();

  private:
    //! The feature's form (a copy of the feature with \a cloneFeature) with an entry per runnable layer action.
    SkrAttributeDialog *createForm( bool cloneFeature );

    SkrVectorLayer *mLayer = nullptr;
    SkrFeature &mFeature;
    int mAction = -1;
    int mIdx = -1;

    //! Values the user entered last, per layer and field index.
    static QMap<SkrVectorLayer *, QMap<int, QVariant> > sLastUsedValues;
};

#endif // SKRFEATUREACTION_H
