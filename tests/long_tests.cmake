# Read by ctest after the discovered tests (see tests/CMakeLists.txt): limits for the long ones.
set_tests_properties(
  SwapKills.AKilledRestoreLeavesAWholeWorldAndKeepsTheOldOne
  SwapKills.AKilledWorldImportLeavesAWholeWorldAndKeepsTheOldOne
  PROPERTIES TIMEOUT 1200)
