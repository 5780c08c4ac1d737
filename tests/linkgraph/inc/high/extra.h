#pragma once
// In the higher library's folder, yet a source of no target.
inline int Extra() { return 3; }
