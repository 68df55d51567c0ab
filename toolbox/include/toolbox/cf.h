// The CoreFoundation subset of the platform layer: one include for all of it.
#pragma once

#include <toolbox/cf_base.h>
#include <toolbox/cf_bundle.h>
#include <toolbox/cf_collections.h>
#include <toolbox/cf_foundation.h>
#include <toolbox/cf_plist.h>
#include <toolbox/cf_preferences.h>
#include <toolbox/cf_string.h>
#include <toolbox/cf_url.h>
