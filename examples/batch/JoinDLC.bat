@echo off
rem Sample stage: joins the DLC output of %3 into the final output folder %4.
>>"%~dp0record.txt" echo begin %~nx0 %*
if not exist "%~4\" mkdir "%~4"
copy /y "%~3\navmeshes.zip" "%~4\" >nul
>>"%~dp0record.txt" echo end %~nx0
exit /b 0
