// Written by projection_golden_test.cpp (see there); one entry per case.
struct Golden {
  const char* name;
  const char* bytes;
};
constexpr Golden kGolden[] = {
    {"escapes and non-ASCII", R"golden(--- folded from the log
{
  "waiting": [
    {
      "id": 1,
      "\"weird key\\": "x",
      "": "",
      "long": "a string that is longer than fourteen bytes",
      "tab\tkey": 1
    },
    {
      "id": 3,
      "plain": true,
      "note": "id 3",
      "abandoned": true
    },
    {
      "id": 4,
      "null event": true
    }
  ],
  "pending": {
    "id": 0,
    "s": "quote \" backslash \\ slash / nl \n tab \t cr \r bs \b ff \f ctrl \u0001 \u001f del ",
    "kéy": "café",
    "raw": "café ☃ 😀",
    "sur": "😀",
    "blocking": true
  },
  "next_id": 5,
  "accounted": 582,
  "seal": "0ee908c0e992976d1d17775a6a49e53f"
}
--- pushed
{
  "waiting": [
    {
      "id": 1,
      "\"weird key\\": "x",
      "": "",
      "long": "a string that is longer than fourteen bytes",
      "tab\tkey": 1
    },
    {
      "id": 3,
      "plain": true,
      "note": "id 3",
      "abandoned": true
    },
    {
      "id": 4,
      "null event": true
    },
    {
      "id": 5,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    }
  ],
  "pending": {
    "id": 0,
    "s": "quote \" backslash \\ slash / nl \n tab \t cr \r bs \b ff \f ctrl \u0001 \u001f del ",
    "kéy": "café",
    "raw": "café ☃ 😀",
    "sur": "😀",
    "blocking": true
  },
  "next_id": 6,
  "accounted": 661,
  "seal": "ec238d747a9f16c4d607e42b4a245eb6"
}
--- claimed
{
  "waiting": [
    {
      "id": 3,
      "plain": true,
      "note": "id 3",
      "abandoned": true
    },
    {
      "id": 4,
      "null event": true
    },
    {
      "id": 5,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    }
  ],
  "pending": {
    "id": 0,
    "s": "quote \" backslash \\ slash / nl \n tab \t cr \r bs \b ff \f ctrl \u0001 \u001f del ",
    "kéy": "café",
    "raw": "café ☃ 😀",
    "sur": "😀",
    "blocking": true
  },
  "next_id": 6,
  "accounted": 780,
  "seal": "81278e0e5a3202f617909bab818f4343"
}
--- pushed again
{
  "waiting": [
    {
      "id": 3,
      "plain": true,
      "note": "id 3",
      "abandoned": true
    },
    {
      "id": 4,
      "null event": true
    },
    {
      "id": 5,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    },
    {
      "id": 6,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    }
  ],
  "pending": {
    "id": 0,
    "s": "quote \" backslash \\ slash / nl \n tab \t cr \r bs \b ff \f ctrl \u0001 \u001f del ",
    "kéy": "café",
    "raw": "café ☃ 😀",
    "sur": "😀",
    "blocking": true
  },
  "next_id": 7,
  "accounted": 851,
  "seal": "501ee77dc9a514099f015e548e011d78"
}
--- claimed after a line the document missed
{
  "waiting": [
    {
      "id": 3,
      "plain": true,
      "note": "id 3",
      "abandoned": true
    },
    {
      "id": 5,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    },
    {
      "id": 6,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    },
    {
      "id": 40,
      "behind": "the document's back"
    }
  ],
  "pending": {
    "id": 0,
    "s": "quote \" backslash \\ slash / nl \n tab \t cr \r bs \b ff \f ctrl \u0001 \u001f del ",
    "kéy": "café",
    "raw": "café ☃ 😀",
    "sur": "😀",
    "blocking": true
  },
  "next_id": 41,
  "accounted": 954,
  "seal": "55baed0f4fd06a9e25fb46640a15bcfd"
}
--- claimed again
{
  "waiting": [
    {
      "id": 3,
      "plain": true,
      "note": "id 3",
      "abandoned": true
    },
    {
      "id": 6,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    },
    {
      "id": 40,
      "behind": "the document's back"
    }
  ],
  "pending": {
    "id": 5,
    "blocking": true,
    "x": "new \" é \u0002",
    "f": -2.5e-300
  },
  "next_id": 41,
  "accounted": 1034,
  "seal": "505f2fb5cbbad60b0c043d7bed3028d2"
}
--- status
{"queue":"q","events":true,"records":17,"waiting":[{"id":3,"plain":true,"note":"id 3","abandoned":true},{"id":6,"y":[1.5,{"z":null}],"blocking":true,"k":"b"},{"id":40,"behind":"the document's back"}],"pending":{"id":5,"blocking":true,"x":"new \" é \u0002","f":-2.5e-300},"pending_position":1034,"abandoned":[{"id":3,"plain":true,"note":"id 3","abandoned":true}],"unread":2,"cursors":{"default":null}}
)golden"},
    {"numbers and nesting", R"golden(--- folded from the log
{
  "waiting": [
    {
      "id": 0,
      "f": [
        1.5,
        0.1,
        1e300,
        100.0,
        -0.0,
        2.5e-8,
        1.2345678901234568e29,
        -9223372036854775808,
        18446744073709551615,
        -1,
        0,
        1.0,
        1e20,
        1e-7
      ],
      "deep": {
        "a": [
          {
            "b": [
              [
                [
                  {
                    "c": {}
                  }
                ]
              ]
            ]
          }
        ],
        "e": []
      },
      "n": null,
      "t": true,
      "f2": false
    },
    {
      "id": 1,
      "d": [
        [
          [
            [
              [
                [
                  [
                    [
                      [
                        [
                          [
                            [
                              [
                                [
                                  [
                                    [
                                      [
                                        [
                                          [
                                            [
                                              1,
                                              {
                                                "x": [
                                                  {}
                                                ]
                                              }
                                            ]
                                          ]
                                        ]
                                      ]
                                    ]
                                  ]
                                ]
                              ]
                            ]
                          ]
                        ]
                      ]
                    ]
                  ]
                ]
              ]
            ]
          ]
        ]
      ]
    },
    {
      "id": 2,
      "a": {
        "again": true
      },
      "b": 3
    },
    {
      "id": 3,
      "abandoned": false,
      "blocking": "true"
    },
    {
      "id": 9,
      "after": "a gap in the ids"
    },
    {
      "id": 7,
      "below": "next_id"
    }
  ],
  "pending": null,
  "next_id": 10,
  "accounted": 595,
  "seal": "639a64bdde4a9ed39f9e9fc60531a988"
}
--- pushed
{
  "waiting": [
    {
      "id": 0,
      "f": [
        1.5,
        0.1,
        1e300,
        100.0,
        -0.0,
        2.5e-8,
        1.2345678901234568e29,
        -9223372036854775808,
        18446744073709551615,
        -1,
        0,
        1.0,
        1e20,
        1e-7
      ],
      "deep": {
        "a": [
          {
            "b": [
              [
                [
                  {
                    "c": {}
                  }
                ]
              ]
            ]
          }
        ],
        "e": []
      },
      "n": null,
      "t": true,
      "f2": false
    },
    {
      "id": 1,
      "d": [
        [
          [
            [
              [
                [
                  [
                    [
                      [
                        [
                          [
                            [
                              [
                                [
                                  [
                                    [
                                      [
                                        [
                                          [
                                            [
                                              1,
                                              {
                                                "x": [
                                                  {}
                                                ]
                                              }
                                            ]
                                          ]
                                        ]
                                      ]
                                    ]
                                  ]
                                ]
                              ]
                            ]
                          ]
                        ]
                      ]
                    ]
                  ]
                ]
              ]
            ]
          ]
        ]
      ]
    },
    {
      "id": 2,
      "a": {
        "again": true
      },
      "b": 3
    },
    {
      "id": 3,
      "abandoned": false,
      "blocking": "true"
    },
    {
      "id": 9,
      "after": "a gap in the ids"
    },
    {
      "id": 7,
      "below": "next_id"
    },
    {
      "id": 10,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    }
  ],
  "pending": null,
  "next_id": 11,
  "accounted": 675,
  "seal": "f7100b2b2e4d5437bd8f961049e3bab0"
}
--- claimed
{
  "waiting": [
    {
      "id": 1,
      "d": [
        [
          [
            [
              [
                [
                  [
                    [
                      [
                        [
                          [
                            [
                              [
                                [
                                  [
                                    [
                                      [
                                        [
                                          [
                                            [
                                              1,
                                              {
                                                "x": [
                                                  {}
                                                ]
                                              }
                                            ]
                                          ]
                                        ]
                                      ]
                                    ]
                                  ]
                                ]
                              ]
                            ]
                          ]
                        ]
                      ]
                    ]
                  ]
                ]
              ]
            ]
          ]
        ]
      ]
    },
    {
      "id": 2,
      "a": {
        "again": true
      },
      "b": 3
    },
    {
      "id": 3,
      "abandoned": false,
      "blocking": "true"
    },
    {
      "id": 9,
      "after": "a gap in the ids"
    },
    {
      "id": 7,
      "below": "next_id"
    },
    {
      "id": 10,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    }
  ],
  "pending": null,
  "next_id": 11,
  "accounted": 895,
  "seal": "cf6b95b3bdbdd4661531981aac7f1608"
}
--- pushed again
{
  "waiting": [
    {
      "id": 1,
      "d": [
        [
          [
            [
              [
                [
                  [
                    [
                      [
                        [
                          [
                            [
                              [
                                [
                                  [
                                    [
                                      [
                                        [
                                          [
                                            [
                                              1,
                                              {
                                                "x": [
                                                  {}
                                                ]
                                              }
                                            ]
                                          ]
                                        ]
                                      ]
                                    ]
                                  ]
                                ]
                              ]
                            ]
                          ]
                        ]
                      ]
                    ]
                  ]
                ]
              ]
            ]
          ]
        ]
      ]
    },
    {
      "id": 2,
      "a": {
        "again": true
      },
      "b": 3
    },
    {
      "id": 3,
      "abandoned": false,
      "blocking": "true"
    },
    {
      "id": 9,
      "after": "a gap in the ids"
    },
    {
      "id": 7,
      "below": "next_id"
    },
    {
      "id": 10,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    },
    {
      "id": 11,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    }
  ],
  "pending": null,
  "next_id": 12,
  "accounted": 967,
  "seal": "799bb4ba55c5cac208391c4692861d80"
}
--- claimed after a line the document missed
{
  "waiting": [
    {
      "id": 2,
      "a": {
        "again": true
      },
      "b": 3
    },
    {
      "id": 3,
      "abandoned": false,
      "blocking": "true"
    },
    {
      "id": 9,
      "after": "a gap in the ids"
    },
    {
      "id": 7,
      "below": "next_id"
    },
    {
      "id": 10,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    },
    {
      "id": 11,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    },
    {
      "id": 40,
      "behind": "the document's back"
    }
  ],
  "pending": null,
  "next_id": 41,
  "accounted": 1109,
  "seal": "df100f73d1deef9e36723a88394539e2"
}
--- claimed again
{
  "waiting": [
    {
      "id": 3,
      "abandoned": false,
      "blocking": "true"
    },
    {
      "id": 9,
      "after": "a gap in the ids"
    },
    {
      "id": 7,
      "below": "next_id"
    },
    {
      "id": 10,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    },
    {
      "id": 11,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    },
    {
      "id": 40,
      "behind": "the document's back"
    }
  ],
  "pending": null,
  "next_id": 41,
  "accounted": 1161,
  "seal": "dac73c6893c74e8cea08a327dafa26d7"
}
--- status
{"queue":"q","events":true,"records":13,"waiting":[{"id":3,"abandoned":false,"blocking":"true"},{"id":9,"after":"a gap in the ids"},{"id":7,"below":"next_id"},{"id":10,"blocking":true,"x":"new \" é \u0002","f":-2.5e-300},{"id":11,"y":[1.5,{"z":null}],"blocking":true,"k":"b"},{"id":40,"behind":"the document's back"}],"pending":null,"abandoned":[],"unread":6,"cursors":{"default":null}}
)golden"},
    {"pending and abandoned", R"golden(--- folded from the log
{
  "waiting": [
    {
      "id": 1,
      "q": "not blocking",
      "abandoned": true
    },
    {
      "id": 0,
      "blocking": true,
      "q": "first"
    },
    {
      "id": 3,
      "blocking": true,
      "q": "fourth",
      "abandoned": true
    }
  ],
  "pending": {
    "id": 2,
    "blocking": true,
    "q": "third",
    "abandoned": true
  },
  "next_id": 4,
  "accounted": 556,
  "seal": "eef5df98c0052ebace1921e499b76569"
}
--- pushed
{
  "waiting": [
    {
      "id": 1,
      "q": "not blocking",
      "abandoned": true
    },
    {
      "id": 0,
      "blocking": true,
      "q": "first"
    },
    {
      "id": 3,
      "blocking": true,
      "q": "fourth",
      "abandoned": true
    },
    {
      "id": 4,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    }
  ],
  "pending": {
    "id": 2,
    "blocking": true,
    "q": "third",
    "abandoned": true
  },
  "next_id": 5,
  "accounted": 635,
  "seal": "be997ebf8ffd9498318b8613cfc2e341"
}
--- claimed
{
  "waiting": [
    {
      "id": 1,
      "q": "not blocking",
      "abandoned": true
    },
    {
      "id": 3,
      "blocking": true,
      "q": "fourth",
      "abandoned": true
    },
    {
      "id": 4,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    },
    {
      "id": 2,
      "blocking": true,
      "q": "third",
      "abandoned": true
    }
  ],
  "pending": {
    "id": 0,
    "blocking": true,
    "q": "first"
  },
  "next_id": 5,
  "accounted": 690,
  "seal": "92679cdc686d9de42e5a3378ebd01892"
}
--- pushed again
{
  "waiting": [
    {
      "id": 1,
      "q": "not blocking",
      "abandoned": true
    },
    {
      "id": 3,
      "blocking": true,
      "q": "fourth",
      "abandoned": true
    },
    {
      "id": 4,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    },
    {
      "id": 2,
      "blocking": true,
      "q": "third",
      "abandoned": true
    },
    {
      "id": 5,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    }
  ],
  "pending": {
    "id": 0,
    "blocking": true,
    "q": "first"
  },
  "next_id": 6,
  "accounted": 761,
  "seal": "31c146fbd2e355d0214f50bd8898d21e"
}
--- claimed after a line the document missed
{
  "waiting": [
    {
      "id": 1,
      "q": "not blocking",
      "abandoned": true
    },
    {
      "id": 3,
      "blocking": true,
      "q": "fourth",
      "abandoned": true
    },
    {
      "id": 2,
      "blocking": true,
      "q": "third",
      "abandoned": true
    },
    {
      "id": 5,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    },
    {
      "id": 40,
      "behind": "the document's back"
    }
  ],
  "pending": {
    "id": 4,
    "blocking": true,
    "x": "new \" é \u0002",
    "f": -2.5e-300
  },
  "next_id": 41,
  "accounted": 899,
  "seal": "9540c5db79bd2de465a5af16d2ce557d"
}
--- claimed again
{
  "waiting": [
    {
      "id": 1,
      "q": "not blocking",
      "abandoned": true
    },
    {
      "id": 3,
      "blocking": true,
      "q": "fourth",
      "abandoned": true
    },
    {
      "id": 2,
      "blocking": true,
      "q": "third",
      "abandoned": true
    },
    {
      "id": 40,
      "behind": "the document's back"
    }
  ],
  "pending": {
    "id": 5,
    "y": [
      1.5,
      {
        "z": null
      }
    ],
    "blocking": true,
    "k": "b"
  },
  "next_id": 41,
  "accounted": 971,
  "seal": "44ba2c1ad1a3b0a7a5af4fa1decb39b7"
}
--- status
{"queue":"q","events":true,"records":16,"waiting":[{"id":1,"q":"not blocking","abandoned":true},{"id":3,"blocking":true,"q":"fourth","abandoned":true},{"id":2,"blocking":true,"q":"third","abandoned":true},{"id":40,"behind":"the document's back"}],"pending":{"id":5,"y":[1.5,{"z":null}],"blocking":true,"k":"b"},"pending_position":971,"abandoned":[{"id":1,"q":"not blocking","abandoned":true},{"id":3,"blocking":true,"q":"fourth","abandoned":true},{"id":2,"blocking":true,"q":"third","abandoned":true}],"unread":1,"cursors":{"default":null}}
)golden"},
    {"supersede", R"golden(--- folded from the log
{
  "waiting": [
    {
      "id": 1,
      "k": "b",
      "v": 2
    },
    {
      "id": 2,
      "v": 3
    },
    {
      "id": 3,
      "k": "a",
      "v": 4
    },
    {
      "id": 4,
      "k": 1,
      "v": 5
    },
    {
      "id": 5,
      "k": 1.0,
      "v": 6
    }
  ],
  "pending": null,
  "next_id": 6,
  "accounted": 230,
  "seal": "f7de70d495f12478a15630d31684214f"
}
--- pushed
{
  "waiting": [
    {
      "id": 1,
      "k": "b",
      "v": 2
    },
    {
      "id": 3,
      "k": "a",
      "v": 4
    },
    {
      "id": 4,
      "k": 1,
      "v": 5
    },
    {
      "id": 5,
      "k": 1.0,
      "v": 6
    },
    {
      "id": 6,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    }
  ],
  "pending": null,
  "next_id": 7,
  "accounted": 309,
  "seal": "3ff9c147fa191a13ea64a90072ca25f8"
}
--- claimed
{
  "waiting": [
    {
      "id": 3,
      "k": "a",
      "v": 4
    },
    {
      "id": 4,
      "k": 1,
      "v": 5
    },
    {
      "id": 5,
      "k": 1.0,
      "v": 6
    },
    {
      "id": 6,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    }
  ],
  "pending": null,
  "next_id": 7,
  "accounted": 350,
  "seal": "fd178673f848d7e0cb858bd610103508"
}
--- pushed again
{
  "waiting": [
    {
      "id": 3,
      "k": "a",
      "v": 4
    },
    {
      "id": 4,
      "k": 1,
      "v": 5
    },
    {
      "id": 5,
      "k": 1.0,
      "v": 6
    },
    {
      "id": 6,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    },
    {
      "id": 7,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    }
  ],
  "pending": null,
  "next_id": 8,
  "accounted": 421,
  "seal": "e95da779933730a4d0df164182da9f32"
}
--- claimed after a line the document missed
{
  "waiting": [
    {
      "id": 4,
      "k": 1,
      "v": 5
    },
    {
      "id": 5,
      "k": 1.0,
      "v": 6
    },
    {
      "id": 7,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    },
    {
      "id": 40,
      "behind": "the document's back"
    }
  ],
  "pending": null,
  "next_id": 41,
  "accounted": 520,
  "seal": "a25cf61bba3db138437b9593f4ea12bd"
}
--- claimed again
{
  "waiting": [
    {
      "id": 5,
      "k": 1.0,
      "v": 6
    },
    {
      "id": 7,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    },
    {
      "id": 40,
      "behind": "the document's back"
    }
  ],
  "pending": null,
  "next_id": 41,
  "accounted": 559,
  "seal": "0614971a273f33f926bc0977bc107468"
}
--- status
{"queue":"q","events":true,"records":12,"waiting":[{"id":5,"k":1.0,"v":6},{"id":7,"y":[1.5,{"z":null}],"blocking":true,"k":"b"},{"id":40,"behind":"the document's back"}],"pending":null,"abandoned":[],"unread":3,"cursors":{"default":null}}
)golden"},
    {"claims drop without hold_pending", R"golden(--- folded from the log
{
  "waiting": [
    {
      "id": 1,
      "x": "é"
    }
  ],
  "pending": null,
  "next_id": 2,
  "accounted": 104,
  "seal": "e5428e3f65b97e179e0721c16f0deaec"
}
--- pushed
{
  "waiting": [
    {
      "id": 1,
      "x": "é"
    },
    {
      "id": 2,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    }
  ],
  "pending": null,
  "next_id": 3,
  "accounted": 183,
  "seal": "15a1d23c88033cc541e0eee4d024e79e"
}
--- claimed
{
  "waiting": [
    {
      "id": 2,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    }
  ],
  "pending": null,
  "next_id": 3,
  "accounted": 219,
  "seal": "0dc195c58cd1c9c8c917cd9b34107818"
}
--- pushed again
{
  "waiting": [
    {
      "id": 2,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    },
    {
      "id": 3,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    }
  ],
  "pending": null,
  "next_id": 4,
  "accounted": 290,
  "seal": "b0be969a94720fa1d07d1e33f500d323"
}
--- claimed after a line the document missed
{
  "waiting": [
    {
      "id": 3,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    },
    {
      "id": 40,
      "behind": "the document's back"
    }
  ],
  "pending": null,
  "next_id": 41,
  "accounted": 428,
  "seal": "b1e869679874caaf2c80a2a9c79d2640"
}
--- claimed again
{
  "waiting": [
    {
      "id": 40,
      "behind": "the document's back"
    }
  ],
  "pending": null,
  "next_id": 41,
  "accounted": 500,
  "seal": "8f59f0ffd99f85a2cf9cd09cd92bcdd6"
}
--- status
{"queue":"q","events":true,"records":9,"waiting":[{"id":40,"behind":"the document's back"}],"pending":null,"abandoned":[],"unread":1,"cursors":{"default":null}}
)golden"},
    {"empty log", R"golden(--- folded from the log
<none>
--- pushed
{
  "waiting": [
    {
      "id": 0,
      "blocking": true,
      "x": "new \" é \u0002",
      "f": -2.5e-300
    }
  ],
  "pending": null,
  "next_id": 1,
  "accounted": 79,
  "seal": "d71d11c3491c5bdae91666709cc56a40"
}
--- claimed
{
  "waiting": [],
  "pending": {
    "id": 0,
    "blocking": true,
    "x": "new \" é \u0002",
    "f": -2.5e-300
  },
  "next_id": 1,
  "accounted": 159,
  "seal": "e0a54c241a78ae3569d889c22dc8fd71"
}
--- pushed again
{
  "waiting": [
    {
      "id": 1,
      "y": [
        1.5,
        {
          "z": null
        }
      ],
      "blocking": true,
      "k": "b"
    }
  ],
  "pending": {
    "id": 0,
    "blocking": true,
    "x": "new \" é \u0002",
    "f": -2.5e-300
  },
  "next_id": 2,
  "accounted": 230,
  "seal": "c7b28f919cc123b015e4434f5cbcbcbd"
}
--- claimed after a line the document missed
{
  "waiting": [
    {
      "id": 40,
      "behind": "the document's back"
    }
  ],
  "pending": {
    "id": 1,
    "y": [
      1.5,
      {
        "z": null
      }
    ],
    "blocking": true,
    "k": "b"
  },
  "next_id": 41,
  "accounted": 360,
  "seal": "934fff9106150e35384d743f85495c4b"
}
--- claimed again
{
  "waiting": [],
  "pending": {
    "id": 1,
    "y": [
      1.5,
      {
        "z": null
      }
    ],
    "blocking": true,
    "k": "b"
  },
  "next_id": 41,
  "accounted": 419,
  "seal": "751679a32e6ce10041d4873459385d5c"
}
--- status
{"queue":"q","events":true,"records":6,"waiting":[],"pending":{"id":1,"y":[1.5,{"z":null}],"blocking":true,"k":"b"},"pending_position":360,"abandoned":[],"unread":0,"cursors":{"default":null}}
)golden"},
};
