// The routes of the web API, chosen once a request's key has matched.
#pragma once
#include "net/http.h"

tHTTP_REPLY http_route(const tHTTP_REQUEST& request);
