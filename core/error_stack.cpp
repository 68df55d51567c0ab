/*
 * Keeps the latest ten nonzero failure codes, newest at entry 0.
 */
#include "core/error_stack.h"

ErrorCode g_errornum[kErrorStackDepth] = {};

void Stack_Error(ErrorCode code) {
    if (code == 0) return;
    for (int i = kErrorStackDepth - 1; i > 0; i--) g_errornum[i] = g_errornum[i - 1];
    g_errornum[0] = code;
}
