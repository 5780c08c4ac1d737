#!/usr/bin/python3
# Writes the price list the spreadsheet tests compare cell by cell, with openpyxl (the writer
# most scripts use: texts inline, numbers marked t="n"), once in each of its modes:
#   openpyxl_corpus.py <folder>  ->  <folder>/normal.xlsx, <folder>/write_only.xlsx
import datetime
import sys

import openpyxl

ROWS = [
    ["Код", "Наименование", "Цена", "Остаток", "Поступление", "В наличии"],
    ["007", "Кабель ВВГ 3х1,5", 12.5, 3, datetime.date(2024, 3, 5), True],
    ["A-2", "  отступ и  два пробела ", 4590.25, 0, datetime.datetime(2023, 12, 31, 13, 45, 30), False],
    ["B-3", "две\nстроки", -0.125, 1000000, datetime.date(1999, 1, 1), True],
]
# A cell far from the others, after an empty row, and a formula openpyxl stores without its value.
FAR = (7, 9, 42)          # row, column (from 0), value
FORMULA = (5, 2, "=C2*2")

def fill(append):
    for row in ROWS:
        append(row)
    append([])
    append([None, None, FORMULA[2]])
    append([])
    append([None] * FAR[1] + [FAR[2]])

folder = sys.argv[1]
normal = openpyxl.Workbook()
normal.active.title = "Прайс"
fill(normal.active.append)
normal.save(folder + "/normal.xlsx")

streamed = openpyxl.Workbook(write_only=True)
sheet = streamed.create_sheet("Прайс")
fill(sheet.append)
streamed.save(folder + "/write_only.xlsx")
