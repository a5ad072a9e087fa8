/*
 * Keeps, for each thread, a pointer to the stop flag of its innermost open scope. A scope saves
 * the pointer it finds and puts it back as it ends, so nested scopes must end in reverse order.
 */
#include "skrevaluationbudget.h"

#include <QCoreApplication>

namespace
{
  //! The flag of the innermost scope open on this thread.
  thread_local const std::atomic<bool> *tEvaluationStop = nullptr;
}

SkrEvaluationBudget::Scope::Scope( const std::atomic<bool> &stop )
  : mOuter( tEvaluationStop )
{
  tEvaluationStop = &stop;
}

SkrEvaluationBudget::Scope::~Scope()
{
  tEvaluationStop = mOuter;
}

bool SkrEvaluationBudget::spent()
{
  // No scope open means null, read as not spent.
  const std::atomic<bool> *stop = tEvaluationStop;
  return stop && stop->load( std::memory_order_relaxed );
}

QString SkrEvaluationBudget::stoppedMessage()
{
  return QCoreApplication::translate( "SkrExpression", "The evaluation was stopped: the draw it was part of ran out of its time or was cancelled." );
}
