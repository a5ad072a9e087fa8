#include "skrcurlprotocols.h"

#include <curl/curl.h>

#include <dlfcn.h>

namespace
{
  using CurlInitFunction = CURL *( * )();
  using CurlSetOptionFunction = CURLcode( * )( CURL *, CURLoption, ... );

  //! libcurl's own functions: the next definitions after this library's.
  struct CurlFunctions
  {
    CurlInitFunction init = reinterpret_cast<CurlInitFunction>( dlsym( RTLD_NEXT, "curl_easy_init" ) );
    CurlSetOptionFunction setOption = reinterpret_cast<CurlSetOptionFunction>( dlsym( RTLD_NEXT, "curl_easy_setopt" ) );
  };

  const CurlFunctions &curlFunctions()
  {
    static const CurlFunctions sCurl;
    return sCurl;
  }
}

const char *SkrCurlProtocols::allowed()
{
  return "http,https";
}

bool SkrCurlProtocols::inForce()
{
  return dlsym( RTLD_DEFAULT, "curl_easy_init" ) == reinterpret_cast<void *>( &curl_easy_init );
}

// libcurl's function, in front of libcurl's own: every handle of the process speaks only the
// allowed protocols, also where a redirection leads. A handle that cannot be restricted is
// not handed out.
extern "C" __attribute__( ( visibility( "default" ) ) ) CURL *curl_easy_init()
{
  const CurlFunctions &functions = curlFunctions();
  if ( !functions.init || !functions.setOption )
    return nullptr;
  CURL *handle = functions.init();
  if ( handle && ( functions.setOption( handle, CURLOPT_PROTOCOLS_STR, SkrCurlProtocols::allowed() ) != CURLE_OK
                   || functions.setOption( handle, CURLOPT_REDIR_PROTOCOLS_STR, SkrCurlProtocols::allowed() ) != CURLE_OK ) )
  {
    using CleanupFunction = void ( * )( CURL * );
    if ( CleanupFunction cleanup = reinterpret_cast<CleanupFunction>( dlsym( RTLD_NEXT, "curl_easy_cleanup" ) ) )
      cleanup( handle );
    return nullptr;
  }
  return handle;
}
