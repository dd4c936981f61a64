# Read by ctest after the discovered tests (see tests/CMakeLists.txt): limits for the long ones.
set_tests_properties(
  SwapKills.AKilledRestoreLeavesAWholeWorldAndKeepsTheOldOne
  SwapKills.AKilledWorldImportLeavesAWholeWorldAndKeepsTheOldOne
  PROPERTIES TIMEOUT 1200)
# The flood test holds the program's answers to a bound while 2 GiB of console lines pass: it runs
# alone, so what it measures is the program under its own flood, not the other tests' load.
set_tests_properties(
  ConsoleFlood.TwoGibibytesOfShortLinesHoldTheDriversMemoryAndItsAnswers
  PROPERTIES RUN_SERIAL TRUE)
