@echo off
rem Sample stage: "compiles" into the export folder %1 (%2 compile batch file, %3 navmeshes list).
>>"%~dp0record.txt" echo begin %~nx0 %*
rem Leaves the completion marker, the index mapping file and a navmeshes.zip of
rem QUILLON_NAVMESHES_KB kilobytes (300 when unset), built from 1024-byte blocks.
if "%QUILLON_NAVMESHES_KB%"=="" set QUILLON_NAVMESHES_KB=300
if not exist "%~1\" mkdir "%~1"
if exist "%~1\navmeshes.zip" del /q "%~1\navmeshes.zip"
if exist "%~1\block.tmp" del /q "%~1\block.tmp"
for /l %%i in (1,1,16) do >>"%~1\block.tmp" echo 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcd
for /l %%i in (1,1,%QUILLON_NAVMESHES_KB%) do type "%~1\block.tmp">>"%~1\navmeshes.zip"
del /q "%~1\block.tmp"
>"%~1\NavmeshIndexMapping.dat" echo navmesh index mapping
>"%~1\compile_complete.txt" echo compile complete
>>"%~dp0record.txt" echo end %~nx0
exit /b 0
