  /*
   * Reaches High through a directive with spaces around the hash.
   */
  #  include "inc/high/high.h"
int Indented() { return High(); }
