// The host API as a module sees it: the one header a module includes. To
// build a module against another implementation of this API, change this
// file alone.
#pragma once

#include "host/ads/ads.h"
#include "host/db/block.h"
#include "host/db/database.h"
#include "host/db/entities.h"
#include "host/db/entity.h"
#include "host/db/object.h"
#include "host/db/status.h"
#include "host/ed/editor.h"
#include "host/ge/ge.h"
