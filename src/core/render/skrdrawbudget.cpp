#include "skrdrawbudget.h"

#include "skrrendercontext.h"

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
  typedef std::chrono::steady_clock Clock;

  //! The deadlines of the budgets that live, and the thread that waits for them.
  struct Watch
  {
    struct Entry
    {
      const SkrDrawBudget *budget = nullptr;
      SkrRenderContext *context = nullptr;
      Clock::time_point deadline;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;
    bool started = false;

    //! Stops the draws whose time is out, and waits for the next deadline or a change.
    void run()
    {
      std::unique_lock<std::mutex> lock( mutex );
      for ( ;; )
      {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for ( auto it = entries.begin(); it != entries.end(); )
        {
          if ( it->deadline <= now )
          {
            // (the budget that owns the entry is waiting for this lock before it goes)
            it->context->setBudgetSpent( true );
            it->context->setRenderingStopped( true );
            it = entries.erase( it );
          }
          else
          {
            next = std::min( next, it->deadline );
            ++it;
          }
        }
        if ( next == Clock::time_point::max() )
          changed.wait( lock );
        else
          changed.wait_until( lock, next );
      }
    }
  };

  //! The seconds a draw of this run may take, in place of the setting; -1 when the setting counts.
  std::atomic<int> &limitOverride()
  {
    static std::atomic<int> sSeconds( -1 );
    return sSeconds;
  }

  // never destroyed: its thread waits on it for as long as the process runs
  Watch &watch()
  {
    static Watch *sWatch = new Watch;
    return *sWatch;
  }
}

int SkrDrawBudget::configuredLimit()
{
  const int given = limitOverride().load();
  const int seconds = given >= 0 ? given : QSettings().value( QStringLiteral( "/skerry/drawTimeLimit" ), 60 ).toInt();
  // (counted in milliseconds, as an int)
  return seconds > 0 ? std::min( seconds, std::numeric_limits<int>::max() / 1000 ) * 1000 : 0;
}

void SkrDrawBudget::setLimitOverride( int seconds )
{
  limitOverride().store( seconds < 0 ? -1 : seconds );
}

QString SkrDrawBudget::cutShortMessage()
{
  const int limit = configuredLimit();
  const QString seconds = QString::number( limit > 0 ? limit / 1000.0 : 0.0, 'g', 6 );
  if ( limitOverride().load() >= 0 )
    return QCoreApplication::translate( "SkrDrawBudget", "The draw was cut short: it took longer than the %1 seconds a draw may take "
                                        "(--drawtimelimit %1; 0 for no limit). What was still to be drawn is missing." ).arg( seconds );
  return QCoreApplication::translate( "SkrDrawBudget", "The draw was cut short: it took longer than the %1 seconds a draw may take "
                                      "(setting /skerry/drawTimeLimit in %2, in seconds, 0 for no limit; --drawtimelimit SECONDS "
                                      "gives a run its own). What was still to be drawn is missing." )
         .arg( seconds, QSettings().fileName() );
}

SkrDrawBudget::SkrDrawBudget( SkrRenderContext &context, int milliseconds )
  : mContext( context )
{
  if ( milliseconds <= 0 )
    return;
  Watch &w = watch();
  {
    std::lock_guard<std::mutex> lock( w.mutex );
    w.entries.push_back( { this, &mContext, Clock::now() + std::chrono::milliseconds( milliseconds ) } );
    mWatched = true;
    if ( !w.started )
    {
      std::thread( [&w] { w.run(); } ).detach();
      w.started = true;
    }
  }
  w.changed.notify_one();
}

SkrDrawBudget::~SkrDrawBudget()
{
  if ( !mWatched )
    return;
  Watch &w = watch();
  std::lock_guard<std::mutex> lock( w.mutex );
  for ( auto it = w.entries.begin(); it != w.entries.end(); ++it )
  {
    if ( it->budget == this )
    {
      w.entries.erase( it );
      break;
    }
  }
}
