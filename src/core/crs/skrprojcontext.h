#ifndef SKRPROJCONTEXT_H
#define SKRPROJCONTEXT_H

#include <QString>

#include <proj.h>

#include <functional>

/**
 * PROJ contexts of the core library (private header: include it only from core sources).
 *
 * PROJ objects belong to the context they were made in and a context must not be used by
 * two threads at once, so every thread gets its own context for short-lived work, and
 * long-lived owners (a coordinate transform) make and keep one of their own.
 * Every context logs through the library's logger instead of writing to stderr.
 */
class SkrProjContext
{
  public:
    //! The calling thread's context, made on first use and destroyed when the thread ends.
    static PJ_CONTEXT *get();

    /**
     * Makes the calling thread's context on a helper thread, with its database open (the
     * first query of the database reads its whole schema, which takes a while). The
     * thread's first get() takes that context, waiting for it if it is not ready yet. Does
     * nothing when the thread has its context already or one is being made for it.
     * \a warmUp, when given, runs on the helper thread after that, with the new context
     * as the helper's own (what get() returns there), before the context is handed over.
     */
    static void prepareInBackground( const std::function<void()> &warmUp = std::function<void()>() );

    //! A new context with the library's log handler; the caller destroys it with proj_context_destroy().
    static PJ_CONTEXT *create();

    //! Text of PROJ error \a error (or of the context's last error when 0).
    static QString errorString( PJ_CONTEXT *ctx, int error = 0 );

    //! The last error PROJ logged on the calling thread (its messages say more than the error codes).
    static QString lastErrorMessage();
};

//! Owns a PJ object and destroys it when leaving the scope.
class SkrProjObject
{
  public:
    explicit SkrProjObject( PJ *pj = nullptr ) : mPj( pj ) {}
    ~SkrProjObject() { reset(); }
    SkrProjObject( const SkrProjObject & ) = delete;
    SkrProjObject &operator=( const SkrProjObject & ) = delete;
    SkrProjObject( SkrProjObject &&other ) noexcept : mPj( other.mPj ) { other.mPj = nullptr; }
    SkrProjObject &operator=( SkrProjObject &&other ) noexcept
    {
      if ( this != &other )
      {
        reset( other.mPj );
        other.mPj = nullptr;
      }
      return *this;
    }

    PJ *get() const { return mPj; }
    explicit operator bool() const { return mPj != nullptr; }
    void reset( PJ *pj = nullptr )
    {
      if ( mPj )
        proj_destroy( mPj );
      mPj = pj;
    }
    PJ *release()
    {
      PJ *pj = mPj;
      mPj = nullptr;
      return pj;
    }

  private:
    PJ *mPj = nullptr;
};

#endif
