@echo off
rem Sample stage: exports the whole map into the export folder.
>>"%~dp0record.txt" echo begin %~nx0 %*
rem %1 project root, %2 exporter, %3 export folder, %4 navmeshes list, %5 game parameter.
if not exist "%~3\" mkdir "%~3"
>"%~3\geometry.tmp" echo %~nx0
>>"%~dp0record.txt" echo end %~nx0
exit /b 0
